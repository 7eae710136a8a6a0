package edits;

// Prints one line per edit the tests make; each test edits these classes and
// compares what the new bytes print.
public class Main {
    static final String GREETING = "Greetings from a constant";

    public static void main(String[] args) {
        String dir = args.length > 0 ? args[0] : "none";
        System.out.println("text: fixed");
        System.out.println("Client running, game directory " + dir);
        System.out.println(GREETING);
        int number = 123456;
        long wide = 9876543210L;
        float ratio = 1.5f;
        double share = 2.75;
        System.out.println(number + " " + wide + " " + ratio + " " + share);
        System.out.println("call " + Calls.original(5));

        Counted counted = new Counted(1);
        System.out.println("results " + counted.sum(5) + " " + Counted.label(true) + " " + Counted.label(false) + " "
                + counted.guarded("12") + " " + counted.guarded("x") + " " + Counted.lookup(1000) + " " + Counted.spin(3));
        System.out.println("probe " + Probe.calls + " " + Probe.withReceiver);
    }
}
