package code;

// What the inserted code calls: exits counted and passed through (12 becomes
// 120, to show the value is the one returned), and the guard's flag.
public final class Probe {
    public static boolean off;
    public static boolean on = true;
    public static int exits;
    public static int checks;

    public static void exit() { exits++; }
    public static int exit(int v) { exits++; return v == 12 ? 120 : v; }
    public static long exit(long v) { exits++; return v; }
    public static float exit(float v) { exits++; return v; }
    public static double exit(double v) { exits++; return v; }
    public static Object exit(Object v) { exits++; return v; }
    public static void check() { checks++; }
    public static int parse(String s) { return s.length() * 10; }
}
