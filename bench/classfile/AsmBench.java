import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassVisitor;
import org.objectweb.asm.ClassWriter;
import org.objectweb.asm.MethodVisitor;
import org.objectweb.asm.Opcodes;
import org.objectweb.asm.commons.AdviceAdapter;

// The peer's figures for the same passes as the C++ bench: ClassReader then a
// ClassWriter built with that reader (round trip), and an AdviceAdapter entry
// insertion (EXPAND_FRAMES, COMPUTE_MAXS). First pass cold, then best warm.
// Usage: java -cp asm.jar:asm-commons.jar:. AsmBench FOLDER PASSES
public final class AsmBench {
    static long sink;

    static void roundtrip(List<byte[]> classes) {
        for (byte[] bytes : classes) {
            ClassReader reader = new ClassReader(bytes);
            ClassWriter writer = new ClassWriter(reader, 0);
            reader.accept(writer, 0);
            sink += writer.toByteArray().length;
        }
    }

    static void entryCall(List<byte[]> classes) {
        for (byte[] bytes : classes) {
            ClassReader reader = new ClassReader(bytes);
            ClassWriter writer = new ClassWriter(reader, ClassWriter.COMPUTE_MAXS);
            ClassVisitor visitor = new ClassVisitor(Opcodes.ASM9, writer) {
                @Override
                public MethodVisitor visitMethod(int access, String name, String desc, String sig, String[] exceptions) {
                    MethodVisitor mv = super.visitMethod(access, name, desc, sig, exceptions);
                    if ((access & (Opcodes.ACC_ABSTRACT | Opcodes.ACC_NATIVE)) != 0 || name.equals("<init>")) return mv;
                    boolean isStatic = (access & Opcodes.ACC_STATIC) != 0;
                    return new AdviceAdapter(Opcodes.ASM9, mv, access, name, desc) {
                        @Override
                        protected void onMethodEnter() {
                            if (isStatic) visitInsn(Opcodes.ACONST_NULL); else loadThis();
                            visitMethodInsn(Opcodes.INVOKESTATIC, "mgprobe/Probe", "hit", "(Ljava/lang/Object;)V", false);
                        }
                    };
                }
            };
            reader.accept(visitor, ClassReader.EXPAND_FRAMES);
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
        List<byte[]> classes = new java.util.ArrayList<>();
        for (Path p : paths) classes.add(Files.readAllBytes(p));
        int passes = Integer.parseInt(args[1]);
        String mode = args.length > 2 ? args[2] : "both";
        double n = classes.size();
        if (!mode.equals("entrycall")) {
            System.out.printf("asm roundtrip cold %.0f%n", n / seconds(() -> roundtrip(classes)));
            double warm = 1e9;
            for (int i = 0; i < passes; i++) warm = Math.min(warm, seconds(() -> roundtrip(classes)));
            System.out.printf("asm roundtrip warm %.0f%n", n / warm);
        }
        if (!mode.equals("roundtrip")) {
            System.out.printf("asm entrycall cold %.0f%n", n / seconds(() -> entryCall(classes)));
            double warm = 1e9;
            for (int i = 0; i < passes; i++) warm = Math.min(warm, seconds(() -> entryCall(classes)));
            System.out.printf("asm entrycall warm %.0f%n", n / warm);
        }
        if (sink == 0) System.exit(1);
    }
}
