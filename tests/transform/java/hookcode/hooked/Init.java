package hooked;

public class Init {
  static int n;
  static String state = "unset";

  static {
    n = Shapes.probe(3);
    state = "set";
  }
}
