package hooked;

/** A constructor a hook tries to cancel. */
public final class Plain {
    public final String made;

    public Plain() {
        made = "made";
    }
}
