package mgprobe;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.HashMap;
import java.util.Map;

// Links each sampled class twice, unedited and edited, each in a fresh class
// loader of its own (verification is on for such loaders). A class whose
// unedited copy links must link after editing too. Then initialises some
// edited classes that linked, to show the inserted calls are made.
// Usage: LinkCheck UNEDITED_DIR EDITED_DIR LIST [--no-calls], where LIST
// holds the class files' paths under UNEDITED_DIR (./<module>/a/b/C.class);
// the edited copies lie under EDITED_DIR as a/b/C.class. --no-calls: the edit
// makes no call into Probe (an entry guard), so none is expected.
public final class LinkCheck {
    static final class DirLoader extends ClassLoader {
        private final Map<String, Path> files;

        DirLoader(Map<String, Path> files) {
            super(LinkCheck.class.getClassLoader());
            this.files = files;
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            synchronized (getClassLoadingLock(name)) {
                Class<?> c = findLoadedClass(name);
                Path file = files.get(name);
                if (c == null && file != null) {
                    try {
                        byte[] bytes = Files.readAllBytes(file);
                        c = defineClass(name, bytes, 0, bytes.length);
                    } catch (IOException e) {
                        throw new ClassNotFoundException(name, e);
                    }
                }
                return c != null ? c : super.loadClass(name, resolve);
            }
        }
    }

    static String link(Map<String, Path> files, String name) {
        try {
            Class<?> c = Class.forName(name, false, new DirLoader(files));
            c.getDeclaredConstructors();  // links the class, which verifies it
            return "linked";
        } catch (LinkageError e) {
            return e.getClass().getSimpleName() + ": " + e.getMessage();
        } catch (Throwable e) {
            return e.getClass().getSimpleName();
        }
    }

    public static void main(String[] args) throws Exception {
        Path unedited = Path.of(args[0]);
        Path edited = Path.of(args[1]);
        List<String> names = new ArrayList<>();
        Map<String, Path> uneditedFiles = new HashMap<>();
        Map<String, Path> editedFiles = new HashMap<>();
        for (String line : Files.readAllLines(Path.of(args[2]))) {
            if (line.isBlank()) continue;
            Path path = Path.of(line.trim()).normalize();
            Path inModule = path.subpath(1, path.getNameCount());
            String file = inModule.toString();
            String name = file.substring(0, file.length() - ".class".length()).replace('/', '.');
            names.add(name);
            uneditedFiles.put(name, unedited.resolve(path));
            editedFiles.put(name, edited.resolve(inModule));
        }
        int linkedUnedited = 0, linkedEdited = 0, failures = 0, otherFailures = 0;
        List<String> linked = new ArrayList<>();
        for (String name : names) {
            String before = link(uneditedFiles, name);
            String after = link(editedFiles, name);
            if (before.equals("linked")) linkedUnedited++;
            if (after.equals("linked")) {
                linkedEdited++;
                linked.add(name);
            }
            if (before.equals("linked") && !after.equals("linked")) {
                // A loader constraint left by an earlier loader of this JVM is
                // no fault of the bytes; verification and format errors are.
                boolean fault = after.startsWith("VerifyError") || after.startsWith("ClassFormatError");
                if (fault) failures++; else otherFailures++;
                System.out.println(name.replace('.', '/') + ": links unedited but not edited"
                        + (fault ? "" : " (not a verification error)") + ": " + after);
            }
        }
        long callsBefore = Probe.calls;
        int initialised = 0;
        for (String name : linked.subList(0, Math.min(200, linked.size()))) {
            try {
                Class.forName(name, true, new DirLoader(editedFiles));
                initialised++;
            } catch (Throwable e) {
                // Initialisers of JDK internals may fail outside their module; linking was the test.
            }
        }
        System.out.println(names.size() + " classes: " + linkedUnedited + " link unedited, " + linkedEdited
                + " link edited, " + failures + " fail verification only when edited, " + otherFailures
                + " fail otherwise only when edited; " + initialised + " edited classes initialised, "
                + (Probe.calls - callsBefore) + " calls made");
        boolean callsExpected = !(args.length > 3 && args[3].equals("--no-calls"));
        System.exit(failures == 0 && (!callsExpected || Probe.calls > callsBefore) ? 0 : 1);
    }
}
