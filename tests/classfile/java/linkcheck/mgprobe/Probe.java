package mgprobe;

// What the sampled classes call: hit at every method's entry, exit with
// every value they return; off is the entry guard's flag, never set.
public final class Probe {
    public static volatile long calls;
    public static boolean off;

    public static void hit(Object receiver) {
        calls++;
    }

    public static void exit() { calls++; }
    public static int exit(int v) { calls++; return v; }
    public static long exit(long v) { calls++; return v; }
    public static float exit(float v) { calls++; return v; }
    public static double exit(double v) { calls++; return v; }
    public static Object exit(Object v) { calls++; return v; }
}
