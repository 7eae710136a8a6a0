package hooked;

/** A class whose static initialiser is hooked. */
public final class Config {
    public static final String NAME;

    static {
        NAME = "config " + Integer.parseInt("1");
    }

    private Config() {
    }
}
