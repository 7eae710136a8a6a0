package hooked;

public interface Greeter {
  default String hello() { return "hello"; }

  default String wrapped(String s) { return wrap(s); }

  private String wrap(String s) { return "[" + s + "]"; }

  static int twice(int x) { return 2 * x; }

  String greet(String who);
}
