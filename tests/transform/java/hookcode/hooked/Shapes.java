package hooked;

// Methods of each kind a hook goes into, and callers of each kind of call a
// hook redirects.
public class Shapes implements Greeter {
  int count;

  @Override
  public String toString() { return "Shapes"; }

  @Override
  public String greet(String who) { return "hi " + who; }

  static long mix(int a, long b, boolean c, char d) { return a * 1000L + b + (c ? 100 : 0) + d; }

  String name(String who, float f) { return who + ":" + f; }

  final float half(float x) { return x / 2; }

  synchronized void add(int n) { count += n; }

  private int secret(int x) { return x * 3; }

  int callSecret(int x) { return secret(x); }

  static double[] scale(double[] v, double f, long n, String... tags) {
    double[] out = new double[v.length];
    for (int i = 0; i < v.length; ++i) out[i] = v[i] * f + n + tags.length;
    return out;
  }

  static long sum7(int a, int b, int c, int d, int e, int f, int g) {
    return a + 10L * b + 100L * c + 1000L * d + 10000L * e + 100000L * f + 1000000L * g;
  }

  static String classify(int k, String s) {
    switch (k) {
      case 0: return "zero";
      case 1: return "one";
      case 2: return "two";
      default: break;
    }
    try {
      return "n" + Integer.parseInt(s);
    } catch (NumberFormatException e) {
      return "nan";
    }
  }

  // The loop's head is the first instruction, with a frame of its own.
  static int countdown(int n) {
    while (n > 0) n -= step(n);
    return n;
  }

  static int step(int n) { return n > 2 ? 2 : n; }

  // Called by the callers below.
  String tag(String who, float f) { return who + "/" + f; }

  static double area(double w, long h) { return w * h; }

  static void note(int x) { System.out.println("note " + x); }

  static String label(int v) { return "L" + v; }

  static int probe(int x) { return x + 1; }

  // The int below tag's receiver and arguments stays on the stack.
  String callVirtual(int k) { return "<" + k + tag("r" + k, 1.5f); }

  static double callStatic(long h) { return 1 + area(2.0, h); }

  static String callInterface(Greeter g) { return g.greet("g"); }

  static int callInterfaceStatic(int k) { return Greeter.twice(k) + 1; }

  static void callVoid(int x) {
    note(x);
    note(x + 1);
  }

  // The call's result meets the other path at a frame that names Object.
  static Object callBeforeJoin(boolean c) { return c ? (Object) Integer.valueOf(2) : (Object) label(1); }

  static long callWide() { return sum7(1, 2, 3, 4, 5, 6, 7); }

  // javac copies the finally block: note's first call is the normal path,
  // its second the path of an exception.
  static int withFinally(int x) {
    try {
      if (x < 0) throw new IllegalStateException("negative");
      return x;
    } finally {
      note(x);
    }
  }
}
