#pragma once
// A class assembled byte by byte for the toolkit's tests: every constant kind,
// a field with a ConstantValue, methods whose Code holds each offset-bearing
// attribute the entry call moves, and the spots the tests patch recorded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile::test {

// Appends class-file pieces and numbers constant pool entries.
class ClassAssembler {
 public:
  std::uint16_t utf8(std::string_view text);
  std::uint16_t classRef(std::string_view name);
  std::uint16_t string(std::string_view text);
  std::uint16_t integer(std::int32_t v);
  std::uint16_t floating(float v);
  std::uint16_t longValue(std::int64_t v);
  std::uint16_t doubleValue(double v);
  std::uint16_t nameAndType(std::string_view name, std::string_view descriptor);
  std::uint16_t ref(std::uint8_t tag, std::string_view owner, std::string_view name, std::string_view descriptor);
  std::uint16_t handle(std::uint8_t kind, std::uint16_t reference);
  std::uint16_t methodType(std::string_view descriptor);
  std::uint16_t dynamic(std::uint8_t tag, std::uint16_t bootstrap, std::string_view name, std::string_view descriptor);
  std::uint16_t module(std::string_view name);
  std::uint16_t package(std::string_view name);

  std::vector<std::uint8_t> pool;
  std::uint16_t count = 1;
};

void put8(std::vector<std::uint8_t>& out, unsigned v);
void put16(std::vector<std::uint8_t>& out, unsigned v);
void put32(std::vector<std::uint8_t>& out, std::uint32_t v);
// attribute_name_index, attribute_length, then the body.
void putAttribute(std::vector<std::uint8_t>& out, std::uint16_t name, const std::vector<std::uint8_t>& body);

struct SampleClass {
  std::vector<std::uint8_t> bytes;
  std::size_t poolCountOffset;  // constant_pool_count
  std::size_t thisClassOffset;  // this_class
};

// fx/Sample, version 61. Methods, in order:
//   <init>()V                  aload_0, invokespecial Object.<init>, return; LineNumberTable (0, 1)
//   run(I)I (static)           iload_0; ifeq 6; iconst_1; ireturn; iconst_0; ireturn
//                              StackMapTable [same_frame 6]; LineNumberTable (0,10)(6,11);
//                              LocalVariableTable (0, 8, x, I, 0)
//   frames()V                  70 nops, return; handler (0, 10, 20, any)
//                              StackMapTable [same_locals_1_stack_item 61 {int},
//                              full_frame 2 locals {uninitialized(7)}]; LocalVariableTypeTable (9, 4, ...)
//                              RuntimeVisibleTypeAnnotations [offset_target 0x43 at 5]
//   odd()V                     return; Code holds an attribute named Custom
//   n()V (static native)
// Fields: GREETING:Ljava/lang/String; = "hello", BIG:I = 100000.
SampleClass sampleClass();

}  // namespace mg::classfile::test
