package hooked;

public class Sub extends Shapes {
  @Override
  public String toString() { return "Sub"; }

  @Override
  String tag(String who, float f) { return "sub " + super.tag(who, f); }
}
