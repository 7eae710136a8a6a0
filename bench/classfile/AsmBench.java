import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.stream.Collectors;
import java.util.stream.Stream;

import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassVisitor;
import org.objectweb.asm.ClassWriter;

// The peer's figures for the passes of the C++ bench, one kind per JVM so
// that the first pass is a fresh JVM's (cold); then the best of PASSES more
// (warm). Each pass reads every class and writes it back through the peer
// edit of that kind (AsmPeers).
// Usage: java -cp asm.jar:asm-commons.jar:. AsmBench FOLDER PASSES roundtrip|entrycall|exitcall|entryguard
public final class AsmBench {
    static long sink;

    static void pass(List<byte[]> classes, int readerFlags, Function<ClassWriter, ClassVisitor> edit) {
        for (byte[] bytes : classes) {
            ClassReader reader = new ClassReader(bytes);
            ClassWriter writer = new ClassWriter(reader, 0);
            reader.accept(edit.apply(writer), readerFlags);
            sink += writer.toByteArray().length;
        }
    }

    static double seconds(Runnable pass) {
        long start = System.nanoTime();
        pass.run();
        return (System.nanoTime() - start) / 1e9;
    }

    public static void main(String[] args) throws Exception {
        List<Path> paths;
        try (Stream<Path> walk = Files.walk(Path.of(args[0]))) {
            paths = walk.filter(p -> p.toString().endsWith(".class")).sorted().collect(Collectors.toList());
        }
        List<byte[]> classes = new ArrayList<>();
        for (Path p : paths) classes.add(Files.readAllBytes(p));
        int passes = Integer.parseInt(args[1]);
        String kind = args[2];
        Runnable run;
        switch (kind) {
            case "roundtrip": run = () -> pass(classes, 0, writer -> writer); break;
            case "entrycall": run = () -> pass(classes, 0, AsmPeers.EntryCall::new); break;
            case "exitcall": run = () -> pass(classes, 0, AsmPeers.ExitCall::new); break;
            case "entryguard": run = () -> pass(classes, ClassReader.EXPAND_FRAMES, AsmPeers.EntryGuard::new); break;
            default: throw new IllegalArgumentException("unknown kind " + kind);
        }
        double n = classes.size();
        System.out.printf("asm %s cold %.0f%n", kind, n / seconds(run));
        double warm = 1e9;
        for (int i = 0; i < passes; i++) warm = Math.min(warm, seconds(run));
        System.out.printf("asm %s warm %.0f%n", kind, n / warm);
        if (sink == 0) System.exit(1);
    }
}
