package marrowgate.dispatch;

import java.util.ArrayDeque;
import java.util.Arrays;

// Stands in for the loader's dispatch class: the natives' names and
// descriptors, as plain Java. A test plans the answers of the next hook calls
// in order; every call prints what it was given.
public final class Hooks {
  private static final ArrayDeque<Object[]> ANSWERS = new ArrayDeque<>();
  private static final ArrayDeque<Object> EXITS = new ArrayDeque<>();
  private static Object[] current = {0};

  private Hooks() {}

  // Plans. Replaced arguments go by parameter index: Long for int kinds and
  // long, Double for float and double, anything else for references.
  public static void goOn() { ANSWERS.add(new Object[] {0}); }

  public static void replace(Object... arguments) { ANSWERS.add(new Object[] {1, arguments}); }

  public static void handle(Object result) { ANSWERS.add(new Object[] {2, result}); }

  public static void exitWith(Object value) { EXITS.add(value); }

  // What the last row planned and no hook used.
  public static String unused() {
    final String left = ANSWERS.isEmpty() && EXITS.isEmpty()
        ? "" : "unused plans: " + ANSWERS.size() + " answers, " + EXITS.size() + " exits\n";
    ANSWERS.clear();
    EXITS.clear();
    return left;
  }

  public static String show(Object o) {
    if (o == null) return "null";
    if (o instanceof double[]) return Arrays.toString((double[]) o);
    if (o instanceof long[]) return Arrays.toString((long[]) o);
    if (o instanceof Object[]) {
      final StringBuilder text = new StringBuilder("[");
      for (Object e : (Object[]) o) text.append(text.length() > 1 ? ", " : "").append(show(e));
      return text.append(']').toString();
    }
    if (o instanceof String || o instanceof Number || o instanceof Boolean || o instanceof Character) {
      return o.toString();
    }
    return o.getClass().getSimpleName();
  }

  private static int call(String name, int site, Object receiver, long[] longs, double[] doubles, Object[] refs) {
    System.out.println(name + " @" + site + " " + show(receiver) + " J" + show(longs) + " D" + show(doubles)
        + " L" + show(refs));
    current = ANSWERS.isEmpty() ? new Object[] {0} : ANSWERS.poll();
    return (Integer) current[0];
  }

  public static boolean handled() { return (Integer) current[0] == 2; }

  private static Object argument(int i) { return ((Object[]) current[1])[i]; }

  public static long aJ(int i) { return (Long) argument(i); }

  public static double aD(int i) { return (Double) argument(i); }

  public static Object aL(int i) { return argument(i); }

  public static long rJ() { return (Long) current[1]; }

  public static double rD() { return (Double) current[1]; }

  public static Object rL() { return current[1]; }

  private static Object exit(String name, Object value, Object receiver, int site) {
    System.out.println(name + " @" + site + " " + show(receiver) + " " + show(value));
    return EXITS.isEmpty() ? value : EXITS.poll();
  }

  public static long xJ(long value, Object receiver, int site) { return (Long) exit("xJ", value, receiver, site); }

  public static double xD(double value, Object receiver, int site) {
    return (Double) exit("xD", value, receiver, site);
  }

  public static Object xL(Object value, Object receiver, int site) { return exit("xL", value, receiver, site); }

  public static void xV(Object receiver, int site) { exit("xV", null, receiver, site); }

  // The call natives of the shapes the tests hook: c<longs><doubles><references>.
  public static int cw(int site, Object receiver, long[] longs, double[] doubles, Object[] refs) {
    return call("cw", site, receiver, longs, doubles, refs);
  }

  public static int c000(int site, Object receiver) {
    return call("c000", site, receiver, new long[0], new double[0], new Object[0]);
  }

  public static int c001(int site, Object receiver, Object l0) {
    return call("c001", site, receiver, new long[0], new double[0], new Object[] {l0});
  }

  public static int c011(int site, Object receiver, double d0, Object l0) {
    return call("c011", site, receiver, new long[0], new double[] {d0}, new Object[] {l0});
  }

  public static int c100(int site, Object receiver, long j0) {
    return call("c100", site, receiver, new long[] {j0}, new double[0], new Object[0]);
  }

  public static int c101(int site, Object receiver, long j0, Object l0) {
    return call("c101", site, receiver, new long[] {j0}, new double[0], new Object[] {l0});
  }

  public static int c110(int site, Object receiver, long j0, double d0) {
    return call("c110", site, receiver, new long[] {j0}, new double[] {d0}, new Object[0]);
  }

  public static int c112(int site, Object receiver, long j0, double d0, Object l0, Object l1) {
    return call("c112", site, receiver, new long[] {j0}, new double[] {d0}, new Object[] {l0, l1});
  }

  public static int c400(int site, Object receiver, long j0, long j1, long j2, long j3) {
    return call("c400", site, receiver, new long[] {j0, j1, j2, j3}, new double[0], new Object[0]);
  }
}
