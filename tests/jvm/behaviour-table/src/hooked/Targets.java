package hooked;

import java.util.List;

/** Methods the probe mod hooks, one per shape. */
public class Targets {
    private int count;

    public static int twice(int x) {
        return 2 * x;
    }

    public long add(long a, double b) {
        return a + (long) (b * 10);
    }

    public final String greet(String who) {
        return "hello " + who;
    }

    public synchronized int counter() {
        return ++count;
    }

    private int secret(int x) {
        return x * 100;
    }

    public int callSecret(int x) {
        return secret(x);
    }

    public static double[] scale(double[] values, float factor, long... extra) {
        double[] out = new double[values.length + extra.length];
        for (int i = 0; i < values.length; i++) {
            out[i] = values[i] * factor;
        }
        for (int i = 0; i < extra.length; i++) {
            out[values.length + i] = extra[i];
        }
        return out;
    }

    public static int sum8(int a, int b, int c, int d, int e, int f, int g, int h) {
        return a + b + c + d + e + f + g + h;
    }

    public static int classify(int x) {
        int result;
        try {
            switch (x) {
                case 1:
                    result = 10;
                    break;
                case 2:
                    result = 20;
                    break;
                case 3:
                    result = 30;
                    break;
                default:
                    throw new IllegalArgumentException("negative");
            }
        } catch (IllegalArgumentException e) {
            result = -1;
        }
        return result;
    }

    public static String shout(String s) {
        return s.toUpperCase() + "/" + s.toUpperCase();
    }

    public static int twoCalls() {
        return Math.abs(-3) * 10 + Math.abs(-4);
    }

    public static int maxOf() {
        return Math.max(1, 2);
    }

    public static int sizeOf(List<String> list) {
        return list.size();
    }

    public static String withFinally(boolean fail) {
        StringBuilder out = new StringBuilder();
        try {
            if (fail) {
                throw new IllegalStateException();
            }
            out.append("body");
        } catch (IllegalStateException e) {
            out.append("caught");
        } finally {
            out.append(Integer.toString(7));
        }
        return out.toString();
    }

    public static int pending(int x) {
        return x + 1;
    }

    public static int pendingThroughEnv(int x) {
        return x + 1;
    }

    public static int pendingFiledInC(int x) {
        return x + 1;
    }

    public static String echo(String s) {
        return s;
    }

    public static int depth(int level) {
        return level < 3 ? depth(level + 1) : level;
    }
}
