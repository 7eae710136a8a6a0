package mgprobe;

// The static method the sampled classes call at every method's entry.
public final class Probe {
    public static volatile long calls;

    public static void hit(Object receiver) {
        calls++;
    }
}
