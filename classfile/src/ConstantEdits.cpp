// Edits of string and numeric constants: the pool entries change, no
// instruction does.

#include <marrowgate/classfile/Edits.hpp>
#include <marrowgate/classfile/ModifiedUtf8.hpp>

#include <bit>

namespace mg::classfile {
namespace {

// Non-overlapping, left to right, and the search resumes past each hit, so replacement text is
// never searched again: "aaa" with "aa" → "b" gives "ba". The fragment must not be empty (find
// would return `from` forever); replaceInStrings refuses that before it gets here.
std::string replaceAll(std::string_view text, std::string_view fragment, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t hit = text.find(fragment); hit != std::string_view::npos; hit = text.find(fragment, from)) {
    out.append(text.substr(from, hit - from));
    out.append(replacement);
    from = hit + fragment.size();
  }
  out.append(text.substr(from));
  return out;
}

// Repoints every String entry whose modified-UTF-8 text satisfies `matches`
// to the text `rewrite` makes of it. Both work on modified UTF-8, where a
// character's bytes never match across a character boundary.
template <typename Match, typename Rewrite>
EditResult rewriteStrings(ClassFile& cls, Match matches, Rewrite rewrite) {
  // Any ClassFileError from the pool becomes a refusal; String entries repointed before the error
  // keep their new text.
  try {
    auto& pool = cls.constantPool();
    // Read once: the entries added in the loop are Utf8 ones at or past this count, so the loop
    // never reaches them.
    const std::uint16_t count = pool.count();
    std::size_t changed = 0;
    for (std::uint16_t i = 1; i < count; ++i) {
      // Unusable slots are skipped, such as the second slot of a Long or Double.
      if (!pool.usable(i) || pool.tag(i) != Tag::String) continue;
      const std::string_view text = pool.utf8Bytes(pool.utf8IndexOf(i));
      if (!matches(text)) continue;
      const std::string updated = rewrite(text);
      // An equal Utf8 entry is reused or a new one appended; the old Utf8 entry stays in the pool
      // for whatever else names it.
      pool.setStringUtf8(i, pool.addUtf8Bytes(updated));
      ++changed;
    }
    return EditResult::applied(changed);
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
}

// Bitwise, so that 0.0 and -0.0 differ and a NaN matches itself.
std::uint64_t bitsOf(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint64_t bitsOf(std::int64_t v) { return static_cast<std::uint64_t>(v); }
std::uint64_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

template <typename T, typename Get, typename Set>
EditResult rewriteNumbers(ClassFile& cls, Tag tag, T from, T to, bool inlinedWhenAbsent, std::string_view inlineForm,
                          Get get, Set set) {
  try {
    auto& pool = cls.constantPool();
    std::size_t changed = 0;
    for (std::uint16_t i = 1; i < pool.count(); ++i) {
      if (!pool.usable(i) || pool.tag(i) != tag) continue;
      // Replacing NaN finds NaN entries with the same bits, and replacing 0.0 leaves -0.0 entries
      // alone.
      if (bitsOf((pool.*get)(i)) != bitsOf(from)) {
        continue;
      }
      (pool.*set)(i, to);
      ++changed;
    }
    // Refused only when nothing matched and the value is one compiled inline: replaceInteger(cls,
    // 5, 6) with no Integer 5 names bipush, while a large value with no match is applied with 0
    // changes.
    if (changed == 0 && inlinedWhenAbsent) {
      return EditResult::refused(std::string(cls.name()) +
                                 ": the value is not in the constant pool; values this small are compiled inline (" +
                                 std::string(inlineForm) + ") and are not edited");
    }
    return EditResult::applied(changed);
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
}

}  // namespace

EditResult replaceInStrings(ClassFile& cls, std::string_view fragment, std::string_view replacement) {
  if (fragment.empty()) return EditResult::refused("the text to replace is empty");
  const std::string from = encodeModifiedUtf8(fragment);
  const std::string to = encodeModifiedUtf8(replacement);
  return rewriteStrings(
      cls, [&](std::string_view text) { return text.find(from) != std::string_view::npos; },
      [&](std::string_view text) { return replaceAll(text, from, to); });
}

EditResult replaceString(ClassFile& cls, std::string_view text, std::string_view replacement) {
  const std::string from = encodeModifiedUtf8(text);
  const std::string to = encodeModifiedUtf8(replacement);
  return rewriteStrings(
      cls, [&](std::string_view candidate) { return candidate == from; }, [&](std::string_view) { return to; });
}

EditResult replaceInteger(ClassFile& cls, std::int32_t from, std::int32_t to) {
  // -32768..32767 is what sipush can push, so such a value may never reach the pool.
  return rewriteNumbers(cls, Tag::Integer, from, to, from >= -32768 && from <= 32767, "iconst, bipush or sipush",
                        &ConstantPool::integerValue, &ConstantPool::setInteger);
}
EditResult replaceFloat(ClassFile& cls, float from, float to) {
  // 0.0f is compared by bits so that -0.0f, which fconst_0 does not push, is not counted inline;
  // 1.0f and 2.0f compare by value.
  const bool inlined =
      std::bit_cast<std::uint32_t>(from) == std::bit_cast<std::uint32_t>(0.0f) || from == 1.0f || from == 2.0f;
  return rewriteNumbers(cls, Tag::Float, from, to, inlined, "fconst", &ConstantPool::floatValue,
                        &ConstantPool::setFloat);
}
EditResult replaceLong(ClassFile& cls, std::int64_t from, std::int64_t to) {
  // The two values lconst_0 and lconst_1 push.
  return rewriteNumbers(cls, Tag::Long, from, to, from == 0 || from == 1, "lconst", &ConstantPool::longValue,
                        &ConstantPool::setLong);
}
EditResult replaceDouble(ClassFile& cls, double from, double to) {
  // As for float: +0.0 by bits, so -0.0 is looked for in the pool; 1.0 by value.
  const bool inlined = std::bit_cast<std::uint64_t>(from) == std::bit_cast<std::uint64_t>(0.0) || from == 1.0;
  return rewriteNumbers(cls, Tag::Double, from, to, inlined, "dconst", &ConstantPool::doubleValue,
                        &ConstantPool::setDouble);
}

}  // namespace mg::classfile
