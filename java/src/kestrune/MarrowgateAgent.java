package kestrune;

import java.io.FileInputStream;
import java.lang.instrument.Instrumentation;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;

/**
 * Loads the native mod loader from the game's mods directory and drives it:
 * init with the game's arguments, start, and clean-up when the JVM shuts down.
 *
 * <p>Whatever goes wrong, the game keeps running without mods: every failure
 * becomes one line on stderr and nothing is thrown back at the JVM.
 *
 * <p>This class runs before the game's main class, so its normal path uses
 * nothing that a fresh JVM sets up on first use: no lambdas or method
 * references, no atomics (their VarHandles), no reflection, and no string
 * concatenation compiled to invokedynamic (the build compiles "+" inline).
 * Each of those would add milliseconds to the game's start-up.
 */
public final class MarrowgateAgent implements Runnable {
    static final String LIBRARY_FILE = "Marrowgate.mgmod";
    static final String PREFIX = "[Marrowgate] ";
    private static final String NO_MODS = "; the game starts without mods.";

    // Launcher options whose value is the next argument rather than "=value".
    private static final Set<String> OPTIONS_WITH_VALUE = Set.of(
            "-cp", "-classpath", "--class-path",
            "-p", "--module-path", "--upgrade-module-path",
            "--add-modules", "--add-opens", "--add-exports", "--add-reads",
            "--limit-modules", "--patch-module", "--enable-native-access",
            "--source");

    private static boolean booted; // guarded by MarrowgateAgent.class
    private static boolean cleanedUp; // guarded by MarrowgateAgent.class

    // The native side takes no locks: start and clean-up must never overlap.
    // A shutdown during start (Ctrl-C while a mod is being made) waits for
    // start to return; once clean-up has begun, start does not.
    private static final ReentrantLock lifecycle = new ReentrantLock();
    private static boolean shuttingDown; // guarded by lifecycle
    // A mod that never returns from its factory or start() must not keep the
    // JVM from exiting.
    private static final long CLEANUP_WAIT_SECONDS = 30;

    private MarrowgateAgent() {
    }

    static native int nativeAgentInit(Object ignored, String[] gameArgs);

    static native int nativeAgentStart();

    static native void nativeCleanup();

    public static void premain(String agentArgs, Instrumentation inst) {
        bootGuarded();
    }

    public static void premain(String agentArgs) {
        bootGuarded();
    }

    // Attached to a running game: classes loaded before now are not seen.
    public static void agentmain(String agentArgs, Instrumentation inst) {
        bootGuarded();
    }

    private static void bootGuarded() {
        try {
            // A second -javaagent of the same jar must not start the mods twice.
            if (claimBoot()) {
                boot();
            }
        } catch (Throwable t) {
            report("Mod loader failed: " + describe(t) + NO_MODS);
        }
    }

    // True on the first call only (plain flags under the class's lock: an
    // atomic's VarHandle costs milliseconds to set up in a fresh JVM).
    private static synchronized boolean claimBoot() {
        boolean first = !booted;
        booted = true;
        return first;
    }

    private static synchronized boolean claimCleanUp() {
        boolean first = !cleanedUp;
        cleanedUp = true;
        return first;
    }

    private static void boot() {
        String[] gameArgs = gameArguments();
        String gameDirArg = gameDirArgument(gameArgs);
        Path gameDir = gameDirArg != null ? Paths.get(gameDirArg) : Paths.get("").toAbsolutePath();
        Path library = gameDir.resolve("mods").resolve(LIBRARY_FILE).toAbsolutePath().normalize();

        if (!Files.isRegularFile(library)) {
            report("Mod loader not found: " + library + " is missing" + NO_MODS);
            return;
        }
        try {
            System.load(library.toString());
        } catch (Throwable t) {
            report("Could not load " + library + ": " + describe(t) + NO_MODS);
            return;
        }

        int init;
        try {
            init = nativeAgentInit(null, argumentsForNative(gameArgs, gameDirArg));
        } catch (Throwable t) {
            report("Mod loader init failed: " + describe(t) + NO_MODS);
            return;
        }
        switch (init) {
            case 0:
                break;
            case -1:
                report("Class watching is unavailable on this JVM (it needs JVMTI 21, Java 21 or later);"
                        + " mods start without it.");
                break;
            case 1:
                report("Mod loader could not set up its log or reach the JVM (reason above)" + NO_MODS);
                return;
            case 2:
                report("Mod loader could not start in " + gameDir.toAbsolutePath() + " (reason above)" + NO_MODS);
                return;
            default:
                report("Mod loader init returned unknown result " + init + NO_MODS);
                return;
        }

        // Registered before start: mods started before a failure still get stopped.
        registerCleanup();

        int start;
        lifecycle.lock();
        try {
            if (shuttingDown) {
                report("The JVM is shutting down; mods are not started.");
                return;
            }
            start = nativeAgentStart();
        } catch (Throwable t) {
            report("Starting mods failed: " + describe(t) + "; the game goes on, mods may be missing.");
            return;
        } finally {
            lifecycle.unlock();
        }
        if (start != 0) {
            String why = start == 2 ? "see the log for the reason" : "unknown result " + start;
            report("Starting mods failed (" + why + "); the game goes on, mods may be missing.");
        }
    }

    private static void registerCleanup() {
        Thread hook = new Thread(new MarrowgateAgent(), "Marrowgate clean-up");
        try {
            Runtime.getRuntime().addShutdownHook(hook);
        } catch (Throwable t) {
            report("Mods will not be stopped at exit: " + describe(t));
        }
    }

    /**
     * The shutdown hook's task. The agent is its own Runnable: a lambda would
     * bootstrap the lambda factory, and a class of its own would be looked up
     * through the game's class path first, each costing milliseconds before
     * the game starts.
     */
    @Override
    public void run() {
        cleanUpOnce();
    }

    private static void cleanUpOnce() {
        if (!claimCleanUp()) {
            return;
        }
        boolean locked;
        try {
            locked = lifecycle.tryLock(CLEANUP_WAIT_SECONDS, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            locked = false;
        }
        if (!locked) {
            report("Mods were still starting after " + CLEANUP_WAIT_SECONDS + " s; they are not stopped.");
            return;
        }
        try {
            shuttingDown = true;
            nativeCleanup();
        } catch (Throwable t) {
            report("Stopping mods failed: " + describe(t));
        } finally {
            lifecycle.unlock();
        }
    }

    /** The game's program arguments: what follows the main class or "-jar file". */
    static String[] gameArguments() {
        String[] launcher = ownCommandLine();
        if (launcher == null) {
            try {
                launcher = ProcessHandle.current().info().arguments().orElse(null);
            } catch (Throwable ignored) {
                // Some platforms cannot tell; the system property still can.
            }
        }
        return programArguments(launcher, System.getProperty("sun.java.command"));
    }

    /**
     * The launcher's arguments, without the program itself, read from
     * /proc/self/cmdline on Linux; null elsewhere or when that fails. Asking
     * ProcessHandle for them costs some 20 ms in a fresh JVM (classes outside
     * the shared archive, user database reads) on the way to the game.
     */
    static String[] ownCommandLine() {
        if (!System.getProperty("os.name", "").startsWith("Linux")) {
            return null;
        }
        try {
            byte[] raw;
            // java.io rather than java.nio.file: its classes are loaded already.
            try (FileInputStream in = new FileInputStream("/proc/self/cmdline")) {
                raw = in.readAllBytes();
            }
            // The encoding the JVM itself uses for the command line.
            String encoding = System.getProperty("sun.jnu.encoding");
            Charset charset = encoding != null ? Charset.forName(encoding) : Charset.defaultCharset();
            List<String> words = new ArrayList<>();
            int start = 0;
            for (int i = 0; i < raw.length; i++) {
                if (raw[i] == 0) {
                    words.add(new String(raw, start, i - start, charset));
                    start = i + 1;
                }
            }
            if (start < raw.length) {
                words.add(new String(raw, start, raw.length - start, charset));
            }
            return words.isEmpty() ? null : words.subList(1, words.size()).toArray(new String[0]);
        } catch (Throwable t) {
            return null;
        }
    }

    /**
     * Picks the program arguments out of the launcher's arguments (JVM
     * options, main class, program arguments), checked against the launcher's
     * "main class and arguments" text, which joins them with spaces and so
     * cannot be split back exactly on its own. An @argfile may hide the main
     * class; then the split that reproduces that text wins.
     */
    static String[] programArguments(String[] launcher, String command) {
        if (launcher != null) {
            int main = mainIndex(launcher);
            if (main >= 0 && (command == null || joinsTo(launcher, main, command))) {
                return Arrays.copyOfRange(launcher, main + 1, launcher.length);
            }
            if (command != null) {
                for (int k = 0; k < launcher.length; k++) {
                    if (joinsTo(launcher, k, command)) {
                        return Arrays.copyOfRange(launcher, k + 1, launcher.length);
                    }
                }
            }
            if (main >= 0) {
                return Arrays.copyOfRange(launcher, main + 1, launcher.length);
            }
        }
        return splitCommand(command);
    }

    /** Index of the main class (or jar file, or module/class), -1 if none or unsure. */
    static int mainIndex(String[] launcher) {
        int i = 0;
        while (i < launcher.length) {
            String arg = launcher[i];
            if (arg == null || arg.startsWith("@")) {
                return -1;
            }
            if (arg.equals("-jar") || arg.equals("-m") || arg.equals("--module")) {
                return i + 1 < launcher.length ? i + 1 : -1;
            }
            if (arg.startsWith("--module=")) {
                return i;
            }
            if (OPTIONS_WITH_VALUE.contains(arg)) {
                i += 2;
            } else if (arg.startsWith("-")) {
                i += 1;
            } else {
                return i;
            }
        }
        return -1;
    }

    private static boolean joinsTo(String[] launcher, int from, String command) {
        if (launcher[from] == null) {
            return false;
        }
        StringBuilder text = new StringBuilder(launcher[from]);
        for (int i = from + 1; i < launcher.length; i++) {
            text.append(' ').append(launcher[i]);
        }
        return text.toString().equals(command);
    }

    // Last resort: a value with a space in it splits into two.
    static String[] splitCommand(String command) {
        if (command == null || command.isBlank()) {
            return new String[0];
        }
        List<String> words = new ArrayList<>(Arrays.asList(command.trim().split(" +")));
        words.remove(0);
        return words.toArray(new String[0]);
    }

    /** The value after "--gameDir", or null when there is none (the working directory is meant). */
    static String gameDirArgument(String[] gameArgs) {
        for (int i = 0; i + 1 < gameArgs.length; i++) {
            if ("--gameDir".equals(gameArgs[i])) {
                return gameArgs[i + 1];
            }
        }
        return null;
    }

    /**
     * The game's arguments as the native side gets them. It reads them as
     * name/value pairs, so a flag without a value (such as "--demo") before
     * "--gameDir" would make it look elsewhere than the directory the library
     * came from; the directory is then put in front so both agree.
     */
    static String[] argumentsForNative(String[] gameArgs, String gameDirArg) {
        String paired = pairedGameDir(gameArgs);
        if (gameDirArg == null ? paired == null : gameDirArg.equals(paired)) {
            return gameArgs;
        }
        String expected = gameDirArg != null ? gameDirArg : Paths.get("").toAbsolutePath().toString();
        String[] adjusted = new String[gameArgs.length + 2];
        adjusted[0] = "--gameDir";
        adjusted[1] = expected;
        System.arraycopy(gameArgs, 0, adjusted, 2, gameArgs.length);
        return adjusted;
    }

    // The value the native side takes: the first pair whose name, less its first two characters, is "gameDir".
    private static String pairedGameDir(String[] gameArgs) {
        for (int i = 0; i + 1 < gameArgs.length; i += 2) {
            String name = gameArgs[i];
            if (name != null && name.length() >= 2 && name.substring(2).equals("gameDir")) {
                return gameArgs[i + 1];
            }
        }
        return null;
    }

    private static String describe(Throwable t) {
        String message = t.getMessage();
        String kind = t.getClass().getSimpleName();
        return message == null || message.isBlank() ? kind : kind + ": " + message.strip();
    }

    private static void report(String line) {
        try {
            System.err.println(PREFIX + line.replace('\n', ' '));
            System.err.flush();
        } catch (Throwable ignored) {
            // Nowhere left to report to.
        }
    }
}
