package edits;

// Methods whose code holds what an entry insertion must keep valid: switch
// padding, an exception handler, a frame at offset 0, a `new` at offset 0.
public class Counted {
    private final int base;

    public Counted(int base) {
        this.base = base;
    }

    public int sum(int n) {
        int s = base;
        for (int i = 0; i < n; i++) {
            switch (i % 3) {
                case 0: s += 1; break;
                case 1: s += 2; break;
                default: s += 3;
            }
        }
        return s;
    }

    public static String label(boolean flag) {
        return new StringBuilder(flag ? "yes" : "no").toString();
    }

    public int guarded(String s) {
        try {
            return Integer.parseInt(s);
        } catch (NumberFormatException e) {
            return -1;
        }
    }

    static int lookup(int k) {
        switch (k) {
            case 10: return 1;
            case 1000: return 2;
            default: return 0;
        }
    }

    static int spin(int n) {
        do {
            n--;
        } while (n > 0);
        return n;
    }
}
