package hooked;

import static marrowgate.dispatch.Hooks.exitWith;
import static marrowgate.dispatch.Hooks.goOn;
import static marrowgate.dispatch.Hooks.handle;
import static marrowgate.dispatch.Hooks.replace;

import marrowgate.dispatch.Hooks;

// Runs each row of the hook table: plans the hooks' answers, calls the hooked
// code and prints the results beside what the hooks were given. Rows match
// the test's table by name.
public final class Main {
  private Main() {}

  static void print(Object value) { System.out.println("= " + Hooks.show(value)); }

  static void row(String name, Runnable body) {
    System.out.println("== " + name);
    try {
      body.run();
    } catch (Throwable e) {
      System.out.println("threw " + e);
    }
    System.out.print(Hooks.unused());
  }

  public static void main(String[] args) {
    row("static", () -> {
      goOn();
      print(Shapes.mix(1, 2L, true, 'a'));
      replace(3L, 4L, 0L, 98L);
      print(Shapes.mix(1, 2L, true, 'a'));
      handle(-7L);
      print(Shapes.mix(1, 2L, true, 'a'));
    });
    row("instance", () -> {
      replace("who", 2.5);
      print(new Shapes().name("me", 0.5f));
      handle("cancelled");
      print(new Shapes().name("me", 0.5f));
    });
    row("final", () -> {
      print(new Shapes().half(3f));
      exitWith(0.25);
      print(new Shapes().half(3f));
    });
    row("synchronized", () -> {
      Shapes s = new Shapes();
      s.add(2);
      handle(null);
      s.add(5);
      print(s.count);
    });
    row("private", () -> {
      replace(5L);
      print(new Shapes().callSecret(1));
    });
    row("interface default", () -> {
      Shapes s = new Shapes();
      print(s.hello());
      exitWith("changed");
      print(s.hello());
      handle("cancelled");
      print(s.hello());
    });
    row("interface private", () -> {
      replace("x");
      print(new Shapes().wrapped("a"));
    });
    row("interface static", () -> {
      handle(42L);
      print(Greeter.twice(4));
      print(Greeter.twice(4));
    });
    row("arrays and varargs", () -> {
      replace(new double[] {1, 2}, 10.0, 5L, new String[] {"a"});
      print(Shapes.scale(new double[] {1}, 2, 3L, "t", "u"));
      exitWith(new double[] {9});
      print(Shapes.scale(new double[] {1}, 2, 3L));
    });
    row("more than six of a kind", () -> {
      print(Shapes.sum7(1, 2, 3, 4, 5, 6, 7));
      replace(7L, 6L, 5L, 4L, 3L, 2L, 1L);
      exitWith(-1L);
      print(Shapes.sum7(1, 2, 3, 4, 5, 6, 7));
    });
    row("switch and try", () -> {
      print(Shapes.classify(1, "x"));
      replace(7L, "12");
      print(Shapes.classify(1, "x"));
      goOn();
      handle(99L);
      print(Shapes.classify(5, "x"));
      print(Shapes.classify(5, "x"));
      handle("cancelled");
      print(Shapes.classify(0, "x"));
    });
    row("loop at entry", () -> {
      replace(3L);
      handle(5L);
      print(Shapes.countdown(10));
      handle(-1L);
      print(Shapes.countdown(10));
    });
    row("constructor", () -> {
      replace(5L, "t");
      handle("H");
      replace(9L);
      print(new Made(1, "").show());
      print(new Made(2, "x").show());
    });
    row("static initialiser", () -> {
      goOn();
      replace(7L);
      print(Init.n + " " + Init.state);
    });
    row("redirect virtual", () -> {
      Shapes s = new Shapes();
      print(s.callVirtual(1));
      replace("w", 0.5);
      print(s.callVirtual(2));
      handle("H");
      print(s.callVirtual(3));
    });
    row("redirect static", () -> {
      replace(3.0, 4L);
      print(Shapes.callStatic(5L));
      handle(0.5);
      print(Shapes.callStatic(5L));
    });
    row("redirect interface", () -> {
      handle("H");
      print(Shapes.callInterface(new Shapes()));
      replace("z");
      print(Shapes.callInterface(new Shapes()));
    });
    row("redirect interface static", () -> {
      handle(10L);
      print(Shapes.callInterfaceStatic(4));
      print(Shapes.callInterfaceStatic(4));
    });
    row("redirect void, every call", () -> {
      handle(null);
      Shapes.callVoid(1);
    });
    row("redirect super", () -> {
      replace("w", 4.0);
      print(new Sub().tag("v", 2f));
    });
    row("redirect before a join", () -> {
      handle("H");
      print(Shapes.callBeforeJoin(false));
      print(Shapes.callBeforeJoin(false));
    });
    row("redirect wide", () -> {
      replace(7L, 6L, 5L, 4L, 3L, 2L, 1L);
      print(Shapes.callWide());
    });
    row("redirect the nth call", () -> {
      print(Shapes.withFinally(1));
      handle(null);
      try {
        Shapes.withFinally(-1);
      } catch (IllegalStateException e) {
        print(e.getMessage());
      }
    });
  }
}
