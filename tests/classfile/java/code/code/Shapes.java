package code;

// One method per shape of code that moving offsets can break; main prints
// what each returns, then how often the inserted code ran.
public class Shapes {
    static final class Box {
        final int v;
        Box(int v) { this.v = v; }
    }

    static class Base {
        final Box box;
        Base(Box box) { this.box = box; }
    }

    // A `new` before super(): frames hold uninitialized(offset) and uninitializedThis.
    static final class Made extends Base {
        Made(boolean c) { super(new Box(c ? 1 : 2)); }
    }

    // Its padding changes with every insertion of a length that is no multiple of 4.
    static int table(int k) {
        switch (k) {
            case 0: return 10;
            case 1: return 11;
            case 2: return 12;
            case 3: return 13;
            default: return -1;
        }
    }

    static String lookup(int k) {
        switch (k) {
            case 100: return "hundred";
            case 1000: return "thousand";
            default: return "other";
        }
    }

    // The head of the loop is the method's first instruction: a frame at offset 0.
    static int loop(int n) {
        while (n > 10) n -= 3;
        return n;
    }

    // A loop whose branches span the place code is inserted into.
    static int span(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            if (i % 2 == 0) s += i;
        }
        return s;
    }

    static int nested(String a, String b) {
        try {
            try {
                return Integer.parseInt(a) + Integer.parseInt(b);
            } catch (NumberFormatException e) {
                return Integer.parseInt(b);
            }
        } catch (RuntimeException e) {
            return -7;
        }
    }

    static int counter;

    // javac copies the finally block before each return and into a catch-all handler.
    static int withFinally(int k) {
        try {
            if (k > 0) return k;
            return -k + 100;
        } finally {
            counter++;
        }
    }

    static double wide(long a, double b, int k) {
        long c = a * 2;
        double d = b + c;
        if (k > 0) return d;
        return d - 1;
    }

    static long longs(long a) { return a + 1; }

    static float floats(float f) { return f * 2; }

    static int[] array(int n) { return new int[n]; }

    static boolean flag(int n) { return n > 3; }

    public static void main(String[] args) {
        System.out.println("table " + table(2) + " " + table(9));
        System.out.println("lookup " + lookup(1000) + " " + lookup(5));
        System.out.println("loop " + loop(20));
        System.out.println("span " + span(10));
        System.out.println("nested " + nested("1", "2") + " " + nested("x", "5") + " " + nested("x", "y"));
        System.out.println("finally " + withFinally(3) + " " + withFinally(-2) + " " + counter);
        System.out.println("wide " + wide(3, 0.5, 1) + " " + wide(3, 0.5, 0));
        System.out.println("longs " + longs(41) + " floats " + floats(1.5f) + " array " + array(3).length
                + " flag " + flag(5));
        System.out.println("made " + new Made(true).box.v + " " + new Made(false).box.v);
        System.out.println("probe " + Probe.exits + " " + Probe.checks);
    }
}
