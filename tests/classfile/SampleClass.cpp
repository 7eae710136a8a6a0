/*
 * Assembles fx/Sample byte by byte, writing every multibyte value big-endian. ClassAssembler
 * appends each constant to pool and returns its index from count, which starts at 1 and grows by 2
 * for Long and Double. Compound constants first append fresh Utf8, Class or NameAndType entries of
 * their own, so the same text can occur more than once. sampleClass then writes the header, pool,
 * class indices, two fields, five methods and a BootstrapMethods attribute. It records where
 * constant_pool_count and this_class sit so tests can patch them.
 */
#include "SampleClass.hpp"

#include <bit>
#include <cstring>
#include <tuple>

namespace mg::classfile::test {

void put8(std::vector<std::uint8_t>& out, unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
// High byte first: 0x1234 is written as 12 34.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
  put8(out, (v >> 8) & 0xFF);
  put8(out, v & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}
void putAttribute(std::vector<std::uint8_t>& out, std::uint16_t name, const std::vector<std::uint8_t>& body) {
  put16(out, name);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// Tag 1, a 2-byte length, then the bytes exactly as given with no conversion. Callers therefore
// supply text already in class-file form (see the C0 80 below).
std::uint16_t ClassAssembler::utf8(std::string_view text) {
  put8(pool, 1);
  put16(pool, static_cast<unsigned>(text.size()));
  pool.insert(pool.end(), text.begin(), text.end());
  // Returns the index this entry got, then advances count.
  return count++;
}
// There is no reuse: each call appends a new Utf8 even for a name seen before, then tag 7 pointing
// at it.
std::uint16_t ClassAssembler::classRef(std::string_view name) {
  const auto n = utf8(name);
  put8(pool, 7);
  put16(pool, n);
  return count++;
}
std::uint16_t ClassAssembler::string(std::string_view text) {
  const auto n = utf8(text);
  put8(pool, 8);
  put16(pool, n);
  return count++;
}
std::uint16_t ClassAssembler::integer(std::int32_t v) {
  put8(pool, 3);
  put32(pool, static_cast<std::uint32_t>(v));
  return count++;
}
std::uint16_t ClassAssembler::floating(float v) {
  put8(pool, 4);
  // bit_cast keeps the IEEE bit pattern, so 2.5f is stored exactly.
  put32(pool, std::bit_cast<std::uint32_t>(v));
  return count++;
}
// Tag 5, high word then low word. The entry uses index count and the next index is count+2, since
// the slot after a Long holds no entry.
std::uint16_t ClassAssembler::longValue(std::int64_t v) {
  put8(pool, 5);
  put32(pool, static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
  put32(pool, static_cast<std::uint32_t>(v));
  const auto index = count;
  count += 2;
  return index;
}
std::uint16_t ClassAssembler::doubleValue(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  put8(pool, 6);
  put32(pool, static_cast<std::uint32_t>(bits >> 32));
  put32(pool, static_cast<std::uint32_t>(bits));
  const auto index = count;
  count += 2;
  return index;
}
std::uint16_t ClassAssembler::nameAndType(std::string_view name, std::string_view descriptor) {
  const auto n = utf8(name);
  const auto d = utf8(descriptor);
  put8(pool, 12);
  put16(pool, n);
  put16(pool, d);
  return count++;
}
// The caller picks the tag: 9 field, 10 method, 11 interface method. The result points at a new
// Class and a new NameAndType.
std::uint16_t ClassAssembler::ref(std::uint8_t tag, std::string_view owner, std::string_view name,
                                  std::string_view descriptor) {
  const auto c = classRef(owner);
  const auto nt = nameAndType(name, descriptor);
  put8(pool, tag);
  put16(pool, c);
  put16(pool, nt);
  return count++;
}
// Tag 15, a 1-byte reference kind, then the pool index of the member reference.
std::uint16_t ClassAssembler::handle(std::uint8_t kind, std::uint16_t reference) {
  put8(pool, 15);
  put8(pool, kind);
  put16(pool, reference);
  return count++;
}
std::uint16_t ClassAssembler::methodType(std::string_view descriptor) {
  const auto d = utf8(descriptor);
  put8(pool, 16);
  put16(pool, d);
  return count++;
}
// Tag 17 Dynamic or 18 InvokeDynamic; bootstrap indexes the BootstrapMethods attribute, not the
// pool.
std::uint16_t ClassAssembler::dynamic(std::uint8_t tag, std::uint16_t bootstrap, std::string_view name,
                                      std::string_view descriptor) {
  const auto nt = nameAndType(name, descriptor);
  put8(pool, tag);
  put16(pool, bootstrap);
  put16(pool, nt);
  return count++;
}
std::uint16_t ClassAssembler::module(std::string_view name) {
  const auto n = utf8(name);
  put8(pool, 19);
  put16(pool, n);
  return count++;
}
std::uint16_t ClassAssembler::package(std::string_view name) {
  const auto n = utf8(name);
  put8(pool, 20);
  put16(pool, n);
  return count++;
}

namespace {
// Builds a Code attribute body in order: max_stack, max_locals, code_length and code, the handler
// count and the handler bytes already encoded, then the nested attributes.
std::vector<std::uint8_t> code(std::uint16_t maxStack, std::uint16_t maxLocals,
                               const std::vector<std::uint8_t>& instructions, const std::vector<std::uint8_t>& handlers,
                               std::uint16_t handlerCount,
                               const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& attributes) {
  std::vector<std::uint8_t> body;
  put16(body, maxStack);
  put16(body, maxLocals);
  put32(body, static_cast<std::uint32_t>(instructions.size()));
  body.insert(body.end(), instructions.begin(), instructions.end());
  put16(body, handlerCount);
  body.insert(body.end(), handlers.begin(), handlers.end());
  put16(body, static_cast<unsigned>(attributes.size()));
  for (const auto& [name, a] : attributes) putAttribute(body, name, a);
  return body;
}
}  // namespace

SampleClass sampleClass() {
  ClassAssembler a;
  const auto thisClass = a.classRef("fx/Sample");
  const auto superClass = a.classRef("java/lang/Object");
  const auto objectInit = a.ref(10, "java/lang/Object", "<init>", "()V");
  a.ref(9, "fx/Sample", "counter", "I");
  a.ref(11, "java/lang/Runnable", "run", "()V");
  const auto greeting = a.string("hello");
  a.string("Total: \x01 items");
  const auto big = a.integer(100000);
  a.floating(2.5f);
  a.longValue(1234567890123LL);
  a.doubleValue(3.25);
  const auto concatFactory =
      a.ref(10, "java/lang/invoke/StringConcatFactory", "makeConcatWithConstants",
            "(Ljava/lang/invoke/MethodHandles$Lookup;Ljava/lang/String;Ljava/lang/invoke/MethodType;"
            "Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/invoke/CallSite;");
  // Kind 6 is a static method handle; it is the bootstrap method that the BootstrapMethods
  // attribute at the end refers to.
  const auto bsmHandle = a.handle(6, concatFactory);
  a.methodType("(I)Ljava/lang/String;");
  // Both dynamic constants name bootstrap 0, the only entry written at the end.
  a.dynamic(18, 0, "makeConcatWithConstants", "(I)Ljava/lang/String;");
  a.dynamic(17, 0, "constant", "Ljava/lang/String;");
  a.module("fx.module");
  a.package("fx/pkg");
  // A Utf8 holding a 2-byte é and C0 80, the modified form of NUL; nothing else refers to it.
  a.utf8("caf\xC3\xA9 \xC0\x80 nul");

  const auto codeName = a.utf8("Code");
  const auto smt = a.utf8("StackMapTable");
  const auto lnt = a.utf8("LineNumberTable");
  const auto lvt = a.utf8("LocalVariableTable");
  const auto lvtt = a.utf8("LocalVariableTypeTable");
  const auto rvta = a.utf8("RuntimeVisibleTypeAnnotations");
  const auto custom = a.utf8("Custom");
  const auto constantValue = a.utf8("ConstantValue");
  const auto bootstrapMethods = a.utf8("BootstrapMethods");
  // The recipe passed to the bootstrap: \x01 marks where an argument goes in
  // makeConcatWithConstants.
  const auto recipe = a.string("\x01!");
  const auto initName = a.utf8("<init>");
  const auto voidDesc = a.utf8("()V");
  const auto runName = a.utf8("run");
  const auto runDesc = a.utf8("(I)I");
  const auto framesName = a.utf8("frames");
  const auto oddName = a.utf8("odd");
  const auto nName = a.utf8("n");
  const auto xName = a.utf8("x");
  const auto intDesc = a.utf8("I");
  const auto greetingName = a.utf8("GREETING");
  const auto stringDesc = a.utf8("Ljava/lang/String;");
  const auto bigName = a.utf8("BIG");
  const auto annotationType = a.utf8("Lfx/Note;");

  SampleClass sample;
  auto& out = sample.bytes;
  // Magic, minor version 0, major version 61.
  put32(out, 0xCAFEBABE);
  put16(out, 0);
  put16(out, 61);
  // The offset is taken before the count is written, so it points at constant_pool_count itself.
  sample.poolCountOffset = out.size();
  put16(out, a.count);
  out.insert(out.end(), a.pool.begin(), a.pool.end());
  // 0x0021 is public plus super. Then come this_class, super_class and an interface count of 0.
  put16(out, 0x0021);
  sample.thisClassOffset = out.size();
  put16(out, thisClass);
  put16(out, superClass);
  put16(out, 0);

  // Fields.
  put16(out, 2);
  for (const auto& [name, desc, value] :
       {std::tuple{greetingName, stringDesc, greeting}, std::tuple{bigName, intDesc, big}}) {
    // 0x0019 is public static final. Each field has one ConstantValue pointing at its constant:
    // the "hello" String or the Integer 100000.
    put16(out, 0x0019);
    put16(out, name);
    put16(out, desc);
    put16(out, 1);
    std::vector<std::uint8_t> v;
    put16(v, value);
    putAttribute(out, constantValue, v);
  }

  // Must equal the number of method() calls below, which is 5.
  put16(out, 5);
  // Writes access, name and descriptor, and a Code attribute only when a body is given; a null
  // body means no attributes at all.
  auto method = [&](unsigned access, std::uint16_t name, std::uint16_t desc,
                    const std::vector<std::uint8_t>* codeBody) {
    put16(out, access);
    put16(out, name);
    put16(out, desc);
    put16(out, codeBody ? 1 : 0);
    if (codeBody) putAttribute(out, codeName, *codeBody);
  };
  {
    std::vector<std::uint8_t> lines;
    put16(lines, 1);
    put16(lines, 0);
    put16(lines, 1);
    std::vector<std::uint8_t> insns{0x2a, 0xb7, static_cast<std::uint8_t>(objectInit >> 8),
                                    static_cast<std::uint8_t>(objectInit), 0xb1};
    const auto body = code(1, 1, insns, {}, 0, {{lnt, lines}});
    method(0x0001, initName, voidDesc, &body);
  }
  {
    // A u2 entry count of 1, then frame type 6, a same_frame at offset 6, the ifeq target.
    std::vector<std::uint8_t> frames{0, 1, 6};  // one same_frame at 6
    std::vector<std::uint8_t> lines;
    put16(lines, 2);
    for (unsigned v : {0u, 10u, 6u, 11u}) put16(lines, v);
    std::vector<std::uint8_t> locals;
    put16(locals, 1);
    // One local: start 0, length 8 (the whole code), name x, descriptor I, slot 0.
    for (unsigned v : {0u, 8u, unsigned{xName}, unsigned{intDesc}, 0u}) put16(locals, v);
    // The ifeq sits at offset 1 with a jump of 5, so it targets 6, the iconst_0.
    const std::vector<std::uint8_t> insns{0x1a, 0x99, 0x00, 0x05, 0x04, 0xac, 0x03, 0xac};
    const auto body = code(1, 1, insns, {}, 0, {{smt, frames}, {lnt, lines}, {lvt, locals}});
    method(0x0009, runName, runDesc, &body);
  }
  {
    // 70 nops plus return makes 71 bytes. The single handler covers pcs 0 to 10, jumps to 20 and
    // has catch type 0, so it catches anything.
    std::vector<std::uint8_t> insns(70, 0x00);
    insns.push_back(0xb1);
    std::vector<std::uint8_t> handlers;
    for (unsigned v : {0u, 10u, 20u, 0u}) put16(handlers, v);
    std::vector<std::uint8_t> frames;
    put16(frames, 2);
    put8(frames, 64 + 61);  // same_locals_1_stack_item at 61
    put8(frames, 1);        // int
    // A frame after the first sits at previous + delta + 1, so this full_frame is at 61 + 2 + 1 =
    // 64. It has one local, uninitialized from offset 7, and an empty stack.
    put8(frames, 255);      // full_frame, delta 2
    put16(frames, 2);
    put16(frames, 1);
    put8(frames, 8);  // uninitialized(7)
    put16(frames, 7);
    put16(frames, 0);
    std::vector<std::uint8_t> typeLocals;
    put16(typeLocals, 1);
    // start 9, length 4, name x, signature Ljava/lang/String;, slot 1.
    for (unsigned v : {9u, 4u, unsigned{xName}, unsigned{stringDesc}, 1u}) put16(typeLocals, v);
    std::vector<std::uint8_t> annotations;
    put16(annotations, 1);
    // Target type 0x43 takes a 2-byte code offset. Then come a type_path of length 0, the
    // annotation type and 0 element-value pairs.
    put8(annotations, 0x43);  // instanceof at offset 5
    put16(annotations, 5);
    put8(annotations, 0);  // empty type_path
    put16(annotations, annotationType);
    put16(annotations, 0);
    const auto body = code(2, 2, insns, handlers, 1, {{smt, frames}, {lvtt, typeLocals}, {rvta, annotations}});
    method(0x0001, framesName, voidDesc, &body);
  }
  {
    // An attribute the JVM defines no meaning for, with body bytes 1 2 3 and length 3.
    const auto body = code(0, 1, {0xb1}, {}, 0, {{custom, {1, 2, 3}}});
    method(0x0001, oddName, voidDesc, &body);
  }
  // 0x0109 is public static native; the null body gives no Code attribute.
  method(0x0109, nName, voidDesc, nullptr);

  // Class attributes: the bootstrap method the two dynamic constants use.
  put16(out, 1);
  std::vector<std::uint8_t> bsm;
  // One bootstrap method: the StringConcatFactory handle with a single static argument, the recipe
  // string.
  put16(bsm, 1);
  put16(bsm, bsmHandle);
  put16(bsm, 1);
  put16(bsm, recipe);
  putAttribute(out, bootstrapMethods, bsm);
  return sample;
}

}  // namespace mg::classfile::test
