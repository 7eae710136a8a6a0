package hooked25;

import static marrowgate.dispatch.Hooks.goOn;
import static marrowgate.dispatch.Hooks.handle;
import static marrowgate.dispatch.Hooks.replace;

import marrowgate.dispatch.Hooks;

// A constructor that changes its parameter and calls a method before super().
public class Early {
  static class Base {
    final String s;

    Base(String s) { this.s = s; }
  }

  static class Child extends Base {
    Child(int v) {
      if (v < 0) v = 0;
      super(label(v));
    }

    @Override
    public String toString() { return "Child"; }
  }

  static String label(int v) { return "E" + v; }

  public static void main(String[] args) {
    replace(-3L);
    System.out.println(new Child(4).s);
    goOn();
    handle("H");
    System.out.println(new Child(2).s);
    System.out.print(Hooks.unused());
  }
}
