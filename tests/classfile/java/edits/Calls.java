package edits;

public class Calls {
    public static int original(int x) {
        return x + 1;
    }

    public static int replacement(int x) {
        return x * 100;
    }
}
