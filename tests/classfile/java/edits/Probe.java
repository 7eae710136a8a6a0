package edits;

// The target of inserted entry calls: counts them.
public class Probe {
    public static int calls;
    public static int withReceiver;

    public static void hit() {
        calls++;
    }

    public static void hit(Object receiver) {
        calls++;
        if (receiver != null) {
            withReceiver++;
        }
    }
}
