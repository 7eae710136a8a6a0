package hooked;

// A constructor whose calls run before super() (under an uninitialised
// receiver) and inside a new that is not initialised yet.
public class Made extends Base {
  final Box box;
  final int v;

  Made(int v, String tag) {
    super(tag.isEmpty() ? "none" : Shapes.label(v));
    box = new Box(Shapes.label(v + 1));
    this.v = v;
  }

  @Override
  public String toString() { return "Made"; }

  String show() { return label + " " + box.s + " " + v; }
}

class Base {
  final String label;

  Base(String label) { this.label = label; }
}

class Box {
  final String s;

  Box(String s) { this.s = s; }
}
