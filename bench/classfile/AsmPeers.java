import org.objectweb.asm.ClassVisitor;
import org.objectweb.asm.Label;
import org.objectweb.asm.MethodVisitor;
import org.objectweb.asm.Opcodes;
import org.objectweb.asm.Type;
import org.objectweb.asm.commons.AdviceAdapter;

// The peer's code for each edit of the bench, written the plain way with the
// least machinery that gives valid classes: ClassWriter(reader, 0), so the
// peer keeps the read frames and maxima and states only what its edit adds.
final class AsmPeers {
    private AsmPeers() {}

    static final String OWNER = "mgprobe/Probe";

    // Probe.hit(receiver) before the first instruction (null in a static
    // method); constructors are left alone, as their receiver is not
    // initialised at entry.
    static final class EntryCall extends ClassVisitor {
        EntryCall(ClassVisitor next) {
            super(Opcodes.ASM9, next);
        }

        @Override
        public MethodVisitor visitMethod(int access, String name, String desc, String sig, String[] exceptions) {
            MethodVisitor mv = super.visitMethod(access, name, desc, sig, exceptions);
            if (name.equals("<init>")) return mv;
            boolean isStatic = (access & Opcodes.ACC_STATIC) != 0;
            return new MethodVisitor(Opcodes.ASM9, mv) {
                @Override
                public void visitCode() {
                    super.visitCode();
                    if (isStatic) super.visitInsn(Opcodes.ACONST_NULL); else super.visitVarInsn(Opcodes.ALOAD, 0);
                    super.visitMethodInsn(Opcodes.INVOKESTATIC, OWNER, "hit", "(Ljava/lang/Object;)V", false);
                }

                @Override
                public void visitMaxs(int maxStack, int maxLocals) {
                    super.visitMaxs(Math.max(maxStack, 1), maxLocals);
                }
            };
        }
    }

    // Before each xRETURN, the value goes through Probe.exit of the return
    // type's kind, with a checkcast back for references.
    static final class ExitCall extends ClassVisitor {
        ExitCall(ClassVisitor next) {
            super(Opcodes.ASM9, next);
        }

        @Override
        public MethodVisitor visitMethod(int access, String name, String desc, String sig, String[] exceptions) {
            MethodVisitor mv = super.visitMethod(access, name, desc, sig, exceptions);
            Type ret = Type.getReturnType(desc);
            return new MethodVisitor(Opcodes.ASM9, mv) {
                @Override
                public void visitInsn(int opcode) {
                    if (opcode >= Opcodes.IRETURN && opcode <= Opcodes.RETURN) {
                        switch (ret.getSort()) {
                            case Type.VOID: call("()V"); break;
                            case Type.LONG: call("(J)J"); break;
                            case Type.FLOAT: call("(F)F"); break;
                            case Type.DOUBLE: call("(D)D"); break;
                            case Type.OBJECT:
                            case Type.ARRAY:
                                call("(Ljava/lang/Object;)Ljava/lang/Object;");
                                super.visitTypeInsn(Opcodes.CHECKCAST, ret.getInternalName());
                                break;
                            default: call("(I)I"); break;
                        }
                    }
                    super.visitInsn(opcode);
                }

                private void call(String descriptor) {
                    super.visitMethodInsn(Opcodes.INVOKESTATIC, OWNER, "exit", descriptor, false);
                }
            };
        }
    }

    // if (Probe.off) return <zero>; at entry, in a constructor right after
    // its super() or this() call (AdviceAdapter finds it). The body's start
    // is a branch target and needs a frame: the entry's locals, with the
    // receiver initialised. A nop keeps it apart from a frame the original
    // code may have at its first instruction.
    static final class EntryGuard extends ClassVisitor {
        private String className;
        private int version;

        EntryGuard(ClassVisitor next) {
            super(Opcodes.ASM9, next);
        }

        @Override
        public void visit(int version, int access, String name, String sig, String superName, String[] interfaces) {
            this.className = name;
            this.version = version & 0xFFFF;
            super.visit(version, access, name, sig, superName, interfaces);
        }

        @Override
        public MethodVisitor visitMethod(int access, String name, String desc, String sig, String[] exceptions) {
            MethodVisitor mv = super.visitMethod(access, name, desc, sig, exceptions);
            if ((access & (Opcodes.ACC_ABSTRACT | Opcodes.ACC_NATIVE)) != 0) return mv;
            return new AdviceAdapter(Opcodes.ASM9, mv, access, name, desc) {
                private int extraStack;

                @Override
                protected void onMethodEnter() {
                    Type ret = Type.getReturnType(methodDesc);
                    Label body = new Label();
                    mv.visitFieldInsn(Opcodes.GETSTATIC, OWNER, "off", "Z");
                    mv.visitJumpInsn(Opcodes.IFEQ, body);
                    switch (ret.getSort()) {
                        case Type.VOID: break;
                        case Type.LONG: mv.visitInsn(Opcodes.LCONST_0); break;
                        case Type.FLOAT: mv.visitInsn(Opcodes.FCONST_0); break;
                        case Type.DOUBLE: mv.visitInsn(Opcodes.DCONST_0); break;
                        case Type.OBJECT:
                        case Type.ARRAY: mv.visitInsn(Opcodes.ACONST_NULL); break;
                        default: mv.visitInsn(Opcodes.ICONST_0); break;
                    }
                    mv.visitInsn(ret.getOpcode(Opcodes.IRETURN));
                    extraStack = Math.max(1, ret.getSize());
                    mv.visitLabel(body);
                    if (version >= Opcodes.V1_6) {
                        Object[] locals = entryLocals(methodAccess, methodDesc);
                        mv.visitFrame(Opcodes.F_NEW, locals.length, locals, 0, new Object[0]);
                    }
                    mv.visitInsn(Opcodes.NOP);
                }

                @Override
                public void visitMaxs(int maxStack, int maxLocals) {
                    super.visitMaxs(Math.max(maxStack, extraStack), maxLocals);
                }
            };
        }

        private Object[] entryLocals(int access, String desc) {
            Type[] parameters = Type.getArgumentTypes(desc);
            boolean isStatic = (access & Opcodes.ACC_STATIC) != 0;
            Object[] locals = new Object[parameters.length + (isStatic ? 0 : 1)];
            int k = 0;
            if (!isStatic) locals[k++] = className;
            for (Type t : parameters) {
                switch (t.getSort()) {
                    case Type.LONG: locals[k++] = Opcodes.LONG; break;
                    case Type.FLOAT: locals[k++] = Opcodes.FLOAT; break;
                    case Type.DOUBLE: locals[k++] = Opcodes.DOUBLE; break;
                    case Type.OBJECT:
                    case Type.ARRAY: locals[k++] = t.getInternalName(); break;
                    default: locals[k++] = Opcodes.INTEGER; break;
                }
            }
            return locals;
        }
    }
}
