package hooked;

import java.util.ArrayList;
import java.util.List;

/**
 * Runs one method of each kind the behaviour hooks must handle and prints
 * what it returned or did, one "[Table] row: value" line each; the probe mod
 * hooks them before this class loads. Run with -Xverify:all.
 */
public final class Table {
    private Table() {
    }

    private static void row(String name, Object value) {
        System.out.println("[Table] " + name + ": " + value);
    }

    public static void main(String[] args) {
        row("static entry argument", Targets.twice(5));
        row("instance exit value", new Targets().add(2L, 0.5));
        row("final entry cancel", new Targets().greet("player"));
        row("synchronized exit value", new Targets().counter());
        row("private entry argument", new Targets().callSecret(3));
        Shape square = new Square(3);
        row("interface default exit value", square.describe());
        row("interface static entry cancel", Shape.unit());
        row("interface private exit value", square.label());
        row("interface default legacy entry", square.corners());
        Box box = new Box(4);
        row("constructor entry argument", box.value);
        row("constructor exit receiver", box.seenBy);
        row("constructor redirect with receiver", box.initialised);
        row("static initialiser entry and exit", Config.NAME);
        double[] scaled = Targets.scale(new double[] {1.0, 2.0}, 2.0f, 7L, 8L);
        row("long double array varargs", scaled[0] + "," + scaled[1] + "," + scaled.length);
        row("many ints array form", Targets.sum8(1, 2, 3, 4, 5, 6, 7, 8));
        row("switch try catch exit value", Targets.classify(2) + "," + Targets.classify(-1));
        row("redirect every call", Targets.shout("quiet"));
        row("redirect second call", Targets.twoCalls());
        row("redirect replaced argument", Targets.maxOf());
        List<String> list = new ArrayList<>();
        list.add("one");
        row("redirect interface call", Targets.sizeOf(list));
        row("redirect finally copies", Targets.withFinally(false) + "," + Targets.withFinally(true));
        row("loaded JDK class exit value", Integer.toOctalString(511));
        row("throwing hook", Targets.twice(100));
        row("pending exception hook", Targets.pending(1));
        row("pending exception through env()", Targets.pendingThroughEnv(1));
        row("pending exception, hook filed in C", Targets.pendingFiledInC(1));
        row("wrong type refused", Targets.echo("kept"));
        row("constructor cancel refused", new Plain().made);
        row("reentrant hook", Targets.depth(0));
        System.out.println("[Table] done");
    }
}
