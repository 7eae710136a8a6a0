package hooked;

/** An interface with default, static, private and abstract methods. */
public interface Shape {
    double area();

    default String describe() {
        return "shape of area " + area();
    }

    static int unit() {
        return 1;
    }

    default String label() {
        return inner();
    }

    private String inner() {
        return "inner";
    }

    default int corners() {
        return 4;
    }
}
