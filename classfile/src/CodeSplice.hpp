#pragma once
// Inserting a few bytes of straight code into a method without decoding it
// into instructions: the code is copied in runs, and only what names a code
// offset (branches, switches, the exception table, stack map frames, line,
// local-variable and type-annotation tables) is rewritten. It takes the
// cases the decoding editor (Code.hpp) would handle without computing a
// frame from the instructions, and writes the bytes that editor would
// write; anything else it leaves to that editor, which also words every
// refusal.

#include <marrowgate/classfile/ClassFile.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mg::classfile::detail {

class CodeSplice {
 public:
  enum class Place : std::uint8_t {
    // Before every return: branches, handlers and frames that reached the
    // return reach the inserted code; line and local-variable tables keep
    // naming the return itself.
    Returns,
    // Before the first instruction, which everything keeps naming. The
    // inserted code ends in a return and reaches the original first
    // instruction by a branch, so a frame stands there.
    Entry,
  };

  CodeSplice(ClassFile& cls, std::size_t methodIndex, Place place, std::uint32_t insertLength)
      : cls_(cls), methodIndex_(methodIndex), place_(place), insertLength_(insertLength) {}

  // Reads and checks the method's code. False when this path does not take
  // it (the decoding editor must); nothing is changed then.
  bool prepare();
  // After prepare(): how many places the code goes (returns, or 1 at entry).
  std::size_t places() const noexcept { return places_; }
  // Writes the method with `insert` (insertLength bytes) in each place; the
  // inserted code needs `peak` stack words above what it finds.
  void write(std::span<const std::uint8_t> insert, std::uint16_t peak);

 private:
  // Where the code names a label at `offset` (an instruction start, or the
  // code's end) after the insertion.
  std::uint32_t labelAt_(std::uint32_t offset) const noexcept;
  bool checkCode_();
  bool checkFrames_(std::span<const std::uint8_t> table);
  bool moveTable_(std::uint8_t kind, std::span<const std::uint8_t> body, std::uint8_t* out) const;
  bool newFrame_() const noexcept;
  void writeCode_(std::span<const std::uint8_t> insert, std::vector<std::uint8_t>& out) const;
  void writeType_(const std::uint8_t*& p, std::vector<std::uint8_t>& out) const;
  void writeFrames_(std::span<const std::uint8_t> table, std::vector<std::uint8_t>& out) const;
  void writeFirstFrame_(const std::uint8_t* frame, std::uint32_t delta, std::vector<std::uint8_t>& out) const;
  static void skipFrame_(const std::uint8_t*& p);

  ClassFile& cls_;
  std::size_t methodIndex_;
  Place place_;
  std::uint32_t insertLength_;
  std::size_t places_ = 0;
  std::span<const std::uint8_t> member_;
  std::size_t codeAt_ = 0;    // the Code attribute in member_ (its name index)
  std::size_t codeEnd_ = 0;   // and its end
  std::size_t tablesAt_ = 0;  // exception_table_length in member_
  const std::uint8_t* code_ = nullptr;
  std::uint32_t codeLength_ = 0;
  std::uint32_t newLength_ = 0;
  std::uint16_t maxStack_ = 0;
  bool hasFrames_ = false;
  std::uint8_t firstForm_ = 0;  // Entry: the form the first original frame is written in
};

}  // namespace mg::classfile::detail
