package early;

// Statements and a branch before super(), as Java 25 allows: the frames before
// the call hold uninitializedThis, and the guard's place is after it.
public class Early {
    public static boolean on = true;
    public static int exits;

    public static void exit() { exits++; }

    static class Base {
        final int v;
        Base(int v) { this.v = v; }
    }

    static class Child extends Base {
        int seen = 1;

        Child(int k) {
            int x;
            if (k > 0) x = k * 2; else x = -k;
            super(x);
            seen = 2;
        }
    }

    public static void main(String[] args) {
        Child a = new Child(3), b = new Child(-4);
        System.out.println("early " + a.v + " " + b.v + " seen " + a.seen + " exits " + exits);
    }
}
