package hooked;

/** A constructor with an argument and a call on the new object. */
public final class Box {
    public final int value;
    public String seenBy = "nobody";
    public boolean initialised;

    public Box(int value) {
        this.value = value;
        initialise();
    }

    public void initialise() {
        initialised = true;
    }
}
