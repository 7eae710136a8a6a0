/*
 * Holds a class's constant pool as offsets into the bytes it was read from, plus an extra buffer
 * for entries added or rewritten; the kInExtra bit of an offset says which buffer holds the entry,
 * and kUnusable marks slots with no entry. Readers check the tag and decode the big-endian body in
 * place. Each add method builds an entry's bytes and passes them to findOrAdd, which returns the
 * last equal entry or appends one, trying a cache of recent answers, then a search from the end or
 * by group, and after 64 searches a hash index. Rewriting an entry through mutableEntry copies it
 * into the extra buffer and drops every cache and the index, since they may describe its old
 * bytes.
 */
#include <marrowgate/classfile/ConstantPool.hpp>
#include <marrowgate/classfile/ModifiedUtf8.hpp>

#include "Bytes.hpp"
#include "ConstantSize.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mg::classfile {

using detail::load16;
using detail::load32;
using detail::store16;
using detail::store32;

// A tag byte that matches no listed kind falls out of the switch to "unknown".
std::string_view tagName(Tag tag) noexcept {
  switch (tag) {
    case Tag::Utf8: return "Utf8";
    case Tag::Integer: return "Integer";
    case Tag::Float: return "Float";
    case Tag::Long: return "Long";
    case Tag::Double: return "Double";
    case Tag::Class: return "Class";
    case Tag::String: return "String";
    case Tag::Fieldref: return "Fieldref";
    case Tag::Methodref: return "Methodref";
    case Tag::InterfaceMethodref: return "InterfaceMethodref";
    case Tag::NameAndType: return "NameAndType";
    case Tag::MethodHandle: return "MethodHandle";
    case Tag::MethodType: return "MethodType";
    case Tag::Dynamic: return "Dynamic";
    case Tag::InvokeDynamic: return "InvokeDynamic";
    case Tag::Module: return "Module";
    case Tag::Package: return "Package";
  }
  return "unknown";
}

// Reports the entry's position in the input only for an entry read and still there; added,
// rewritten or out-of-range entries report offset 0.
void ConstantPool::fail(std::uint16_t index, const std::string& problem) const {
  std::size_t offset = 0;
  if (index < offsets_.size() && offsets_[index] != kUnusable && (offsets_[index] & kInExtra) == 0) {
    offset = offsets_[index];
  }
  throw ClassFileError(std::string(className_), offset,
                       "constant pool entry " + std::to_string(index) + ": " + problem);
}

// The count shown is the slot count including entries added since reading.
void ConstantPool::failUnusable_(std::uint16_t index) const {
  throw ClassFileError(std::string(className_), 0,
                       "constant pool index " + std::to_string(index) + " is not a usable entry (count " +
                           std::to_string(offsets_.size()) + ")");
}

// The kInExtra bit picks the buffer and the remaining bits are the position inside it.
const std::uint8_t* ConstantPool::entry(std::uint16_t index) const {
  if (!usable(index)) [[unlikely]] {
    failUnusable_(index);
  }
  const auto off = offsets_[index];
  return (off & kInExtra) ? extra_.data() + (off & ~kInExtra) : input_ + off;
}

Tag ConstantPool::tag(std::uint16_t index) const { return static_cast<Tag>(*entry(index)); }

void ConstantPool::expect(std::uint16_t index, Tag want) const {
  const Tag got = tag(index);
  if (got != want) {
    fail(index, "is " + std::string(tagName(got)) + ", expected " + std::string(tagName(want)));
  }
}

namespace {
// Utf8 is tag, u2 length and the bytes; every other kind is tag plus a body its tag fixes.
// Integer: 1 + 4 = 5; Utf8 "abc": 3 + 3 = 6.
std::size_t entrySize(const std::uint8_t* e) {
  const Tag kind = static_cast<Tag>(e[0]);
  return kind == Tag::Utf8 ? 3 + load16(e + 1) : 1 + detail::fixedBodySize(kind);
}
}  // namespace

std::string_view ConstantPool::entryBytes(std::uint16_t index) const {
  const auto* e = entry(index);
  return {reinterpret_cast<const char*>(e), entrySize(e)};
}

// The raw modified UTF-8 bytes, not decoded; utf8() decodes them.
std::string_view ConstantPool::checkedUtf8Bytes_(std::uint16_t index) const {
  expect(index, Tag::Utf8);
  const auto* e = entry(index);
  return {reinterpret_cast<const char*>(e + 3), load16(e + 1)};
}

// Malformed bytes throw through fail(), carrying the entry's input offset when it has one.
std::string ConstantPool::utf8(std::uint16_t index) const {
  auto decoded = decodeModifiedUtf8(utf8Bytes(index));
  if (!decoded) fail(index, "is not well-formed modified UTF-8");
  return std::move(*decoded);
}

std::int32_t ConstantPool::integerValue(std::uint16_t index) const {
  expect(index, Tag::Integer);
  return static_cast<std::int32_t>(load32(entry(index) + 1));
}
float ConstantPool::floatValue(std::uint16_t index) const {
  expect(index, Tag::Float);
  return std::bit_cast<float>(load32(entry(index) + 1));
}
// High word first: body bytes 00 00 00 01 00 00 00 02 read as 0x0000000100000002.
std::int64_t ConstantPool::longValue(std::uint16_t index) const {
  expect(index, Tag::Long);
  const auto* e = entry(index);
  return static_cast<std::int64_t>((std::uint64_t{load32(e + 1)} << 32) | load32(e + 5));
}
double ConstantPool::doubleValue(std::uint16_t index) const {
  expect(index, Tag::Double);
  const auto* e = entry(index);
  return std::bit_cast<double>((std::uint64_t{load32(e + 1)} << 32) | load32(e + 5));
}

// The five kinds whose body is a single Utf8 index; the index itself is returned unchecked.
std::uint16_t ConstantPool::utf8IndexOf(std::uint16_t index) const {
  const Tag t = tag(index);
  if (t != Tag::Class && t != Tag::String && t != Tag::MethodType && t != Tag::Module && t != Tag::Package) {
    fail(index, "is " + std::string(tagName(t)) + ", which names no Utf8 entry");
  }
  return load16(entry(index) + 1);
}

std::string_view ConstantPool::className(std::uint16_t index) const {
  expect(index, Tag::Class);
  return utf8Bytes(load16(entry(index) + 1));
}

RefInfo ConstantPool::ref(std::uint16_t index) const {
  const Tag t = tag(index);
  if (t != Tag::Fieldref && t != Tag::Methodref && t != Tag::InterfaceMethodref) {
    fail(index, "is " + std::string(tagName(t)) + ", expected a field or method reference");
  }
  const auto* e = entry(index);
  return {load16(e + 1), load16(e + 3)};
}

NameAndTypeInfo ConstantPool::nameAndType(std::uint16_t index) const {
  expect(index, Tag::NameAndType);
  const auto* e = entry(index);
  return {load16(e + 1), load16(e + 3)};
}

// The body is a u1 reference_kind followed by a u2 index, hence e[1] and e + 2.
MethodHandleInfo ConstantPool::methodHandle(std::uint16_t index) const {
  expect(index, Tag::MethodHandle);
  const auto* e = entry(index);
  return {e[1], load16(e + 2)};
}

DynamicInfo ConstantPool::dynamic(std::uint16_t index) const {
  const Tag t = tag(index);
  if (t != Tag::Dynamic && t != Tag::InvokeDynamic) {
    fail(index, "is " + std::string(tagName(t)) + ", expected Dynamic or InvokeDynamic");
  }
  const auto* e = entry(index);
  return {load16(e + 1), load16(e + 3)};
}

namespace {
// Eight bytes a step, and the tail in one overlapping load (no loop over
// single bytes): building the index hashes the whole pool, and that is most
// of the first edit's cost in a class.
std::uint64_t load64(const std::uint8_t* p) noexcept {
  // Native byte order: the hash only places entries in this process's tables, so no fixed order is
  // needed.
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}
std::uint64_t load32le(const std::uint8_t* p) noexcept {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Mixes full words up to the last eight bytes, then those eight in one overlapping load. n = 11
// mixes bytes 0–7 in the loop and 3–10 as the tail; n = 8 runs no loop step; 4–7 bytes take two
// overlapping 4-byte loads; 1–3 bytes take the first, middle and last byte. The length seeds h, so
// inputs of different lengths differ even when the loads see the same bytes.
std::uint32_t hashBytes(const std::uint8_t* p, std::size_t n) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  std::uint64_t rest = 0;
  if (n >= 8) {
    const std::uint8_t* last = p + n - 8;
    for (; p < last; p += 8) {
      h = (h ^ load64(p)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    rest = load64(last);
  } else if (n >= 4) {
    rest = load32le(p) | (load32le(p + n - 4) << 32);
  } else if (n > 0) {
    rest = p[0] | (std::uint64_t{p[n / 2]} << 8) | (std::uint64_t{p[n - 1]} << 16);
  }
  h = (h ^ rest) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::uint32_t>(h ^ (h >> 29));
}
}  // namespace

namespace {
// Equal when the tag and the next two bytes agree (for Utf8 its length, for
// the other kinds part of a body whose size the tag fixes) and the rest does.
bool sameEntry(const std::uint8_t* e, const std::uint8_t* bytes, std::size_t size) noexcept {
  // `size` is the size of `bytes` and at least 3. Once the tag and next two bytes agree, `e` has
  // the same size (same Utf8 length, or a body the tag fixes), so comparing `size` bytes stays
  // inside it.
  return e[0] == bytes[0] && e[1] == bytes[1] && e[2] == bytes[2] && std::memcmp(e + 3, bytes + 3, size - 3) == 0;
}

// Whether the entry names a pool index at or past `readCount`.
bool namesAddedEntry(const std::uint8_t* bytes, std::uint16_t readCount) noexcept {
  // Only kinds whose u2 fields are all pool indices are checked; other kinds count as naming
  // nothing added.
  switch (static_cast<Tag>(bytes[0])) {
    case Tag::Class:
    case Tag::String:
    case Tag::MethodType: return load16(bytes + 1) >= readCount;
    case Tag::Fieldref:
    case Tag::Methodref:
    case Tag::InterfaceMethodref:
    case Tag::NameAndType: return load16(bytes + 1) >= readCount || load16(bytes + 3) >= readCount;
    default: return false;
  }
}
}  // namespace

// The entries read, from the last: the tag and the next two bytes are
// compared at once, one branch per entry.
std::uint16_t ConstantPool::searchRead_(const std::uint8_t* bytes, std::size_t size) const noexcept {
  // The tag and two following bytes packed into one word, so a read entry is rejected by one
  // compare in most cases. Entries moved to the extra buffer are compared with sameEntry instead;
  // searching down from the end returns the highest equal index.
  const std::uint32_t key = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16);
  for (std::size_t i = readCount_; i-- > 1;) {
    const auto off = offsets_[i];
    if (off & kInExtra) {
      if (off == kUnusable) continue;
      if (sameEntry(extra_.data() + (off & ~kInExtra), bytes, size)) return static_cast<std::uint16_t>(i);
      continue;
    }
    const std::uint8_t* e = input_ + off;
    const std::uint32_t word = std::uint32_t{e[0]} | (std::uint32_t{e[1]} << 8) | (std::uint32_t{e[2]} << 16);
    if (word == key && std::memcmp(e + 3, bytes + 3, size - 3) == 0) return static_cast<std::uint16_t>(i);
  }
  return 0;
}

// The entries read are listed once, grouped by kind and Utf8 entries by
// length too (a counting sort over the pool), so a search compares only the
// entries of its group.
std::uint16_t ConstantPool::searchReadGrouped_(const std::uint8_t* bytes, std::size_t size) {
  // Groups 0 to kUtf8Groups − 1 hold Utf8 entries by length modulo kUtf8Groups; each other kind
  // gets its own group past them, numbered by its tag.
  const auto groupOf = [](const std::uint8_t* e) {
    return e[0] == static_cast<std::uint8_t>(Tag::Utf8) ? load16(e + 1) % kUtf8Groups : kUtf8Groups + e[0];
  };
  // Built once, from read entries only, reading them straight from the input: findOrAdd comes here
  // only while no entry has been rewritten, and mutableEntry drops the grouping.
  if (!grouped_) {
    grouped_ = true;
    std::array<std::uint16_t, kGroups + 1> counts{};
    for (std::uint16_t i = 1; i < readCount_; ++i) {
      if (offsets_[i] != kUnusable) ++counts[groupOf(input_ + offsets_[i])];
    }
    // Prefix sums give each group's start: counts {2, 0, 3} give starts {0, 2, 2} and an end of 5.
    std::uint16_t total = 0;
    for (std::size_t g = 0; g < kGroups; ++g) {
      groupStarts_[g] = total;
      total = static_cast<std::uint16_t>(total + counts[g]);
    }
    groupStarts_[kGroups] = total;
    byGroup_.resize(total);
    auto next = groupStarts_;
    // Entries are placed in ascending index order, which keeps each group in pool order.
    for (std::uint16_t i = 1; i < readCount_; ++i) {
      if (offsets_[i] != kUnusable) byGroup_[next[groupOf(input_ + offsets_[i])]++] = i;
    }
  }
  const std::size_t group = groupOf(bytes);
  // Each group is in pool order: from its end, the last equal entry first.
  for (std::size_t k = groupStarts_[group + 1]; k-- > groupStarts_[group];) {
    const std::uint16_t i = byGroup_[k];
    if (sameEntry(input_ + offsets_[i], bytes, size)) return i;
  }
  return 0;
}

// A direct-mapped cache slot chosen by hash modulo kRecent; a newer answer overwrites an older one
// in the same slot.
std::uint16_t ConstantPool::remember_(std::uint32_t hash, std::uint16_t index) noexcept {
  recent_[hash % kRecent] = {hash, index};
  return index;
}

// Linear probing needs a power-of-two table (buildIndex makes one) with a free slot, which the
// rebuild at half load in findOrAdd keeps. A slot holding an equal entry is taken over, so
// indexing in ascending order leaves the last of equal entries.
void ConstantPool::indexEntry(std::uint16_t index) {
  const auto* e = entry(index);
  const std::size_t size = entrySize(e);
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hashBytes(e, size) & mask;; slot = (slot + 1) & mask) {
    auto& at = index_[slot];
    // An equal entry read earlier gives way: the last of equal entries is found.
    if (at == 0 || (entrySize(entry(at)) == size && std::memcmp(entry(at), e, size) == 0)) {
      at = index;
      return;
    }
  }
}

void ConstantPool::buildIndex() {
  // The smallest power of two at least 64 and at least twice the slot count: 100 slots give 256.
  std::size_t capacity = 64;
  while (capacity < offsets_.size() * 2) capacity <<= 1;
  index_.assign(capacity, 0);
  for (std::size_t i = 1; i < offsets_.size(); ++i) {
    if (offsets_[i] != kUnusable) indexEntry(static_cast<std::uint16_t>(i));
  }
}

// Returns the index of an entry equal to `bytes`, preferring the last of equal ones, or appends
// it; `wide` entries take two slots.
std::uint16_t ConstantPool::findOrAdd(const std::uint8_t* bytes, std::size_t size, bool wide) {
  // The first few look-ups search the pool from its end (an edit that adds
  // one reference needs no more); after them the pool is indexed.
  constexpr std::uint32_t kSearchesBeforeIndex = 64;
  const std::uint32_t hash = hashBytes(bytes, size);
  // The same few entries are asked for once per method: the answers to
  // recent look-ups are checked first, against the entry's bytes.
  if (const auto& hit = recent_[hash % kRecent]; hit.index != 0 && hit.hash == hash) {
    const auto off = offsets_[hit.index];
    const auto* e = (off & kInExtra) ? extra_.data() + (off & ~kInExtra) : input_ + off;
    if (sameEntry(e, bytes, size)) return hit.index;
  }
  // An entry that names one added since the pool was read can only equal
  // another added one (unless entries read were rewritten to name them).
  const bool namesAdded = !rewritten_ && namesAddedEntry(bytes, readCount_);
  if (index_.empty() && !namesAdded && ++searches_ > kSearchesBeforeIndex) buildIndex();
  if (index_.empty()) {
    // Added entries first, then those read: the last of equal entries is found.
    for (std::size_t i = offsets_.size(); i-- > readCount_;) {
      const auto off = offsets_[i];
      if (off == kUnusable) continue;
      if (sameEntry(extra_.data() + (off & ~kInExtra), bytes, size))
        return remember_(hash, static_cast<std::uint16_t>(i));
    }
    if (!namesAdded) {
      // (Entries rewritten in place moved out of the input: the plain search sees them.)
      const auto found = rewritten_ ? searchRead_(bytes, size) : searchReadGrouped_(bytes, size);
      if (found != 0) return remember_(hash, found);
    }
  } else {
    const std::size_t mask = index_.size() - 1;
    // Probing stops at the first empty slot: no equal entry is indexed.
    for (std::size_t slot = hash & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
      if (sameEntry(entry(index_[slot]), bytes, size)) return remember_(hash, index_[slot]);
    }
  }
  const std::size_t slots = wide ? 2 : 1;
  // offsets_.size() is the next index and the pool's count is a u2: at 65,534 slots a Long
  // (65,536) is refused and an Integer fits.
  if (offsets_.size() + slots > 0xFFFF) {
    throw ClassFileError(std::string(className_), 0, "constant pool is full (65,535 slots)");
  }
  const auto index = static_cast<std::uint16_t>(offsets_.size());
  // The offset is the extra buffer's size before the bytes are appended, the entry's start.
  offsets_.push_back(kInExtra | static_cast<std::uint32_t>(extra_.size()));
  if (wide) offsets_.push_back(kUnusable);
  extra_.insert(extra_.end(), bytes, bytes + size);
  remember_(hash, index);
  if (index_.empty()) return index;
  // Rebuilt, with a doubled table, once the slots would pass half the table; otherwise only the
  // new entry is indexed.
  if (offsets_.size() * 2 > index_.size()) {
    buildIndex();
  } else {
    indexEntry(index);
  }
  return index;
}

// Takes text already in modified UTF-8; its u2 length field bounds it at 65,535 bytes.
std::uint16_t ConstantPool::addUtf8Bytes(std::string_view modified) {
  if (modified.size() > 0xFFFF) {
    throw ClassFileError(std::string(className_), 0,
                         "a Utf8 entry holds at most 65,535 bytes, not " + std::to_string(modified.size()));
  }
  // Names and descriptors are short: no heap for them.
  std::uint8_t small[256];
  std::vector<std::uint8_t> large;
  std::uint8_t* e = small;
  if (3 + modified.size() > sizeof small) {
    large.resize(3 + modified.size());
    e = large.data();
  }
  e[0] = static_cast<std::uint8_t>(Tag::Utf8);
  store16(e + 1, static_cast<std::uint16_t>(modified.size()));
  std::memcpy(e + 3, modified.data(), modified.size());
  return findOrAdd(e, 3 + modified.size(), false);
}

std::uint16_t ConstantPool::addUtf8(std::string_view utf8) {
  // Text without NUL and beyond ASCII is its own modified UTF-8.
  const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b != 0 && b < 0x80;
  });
  // Other text goes through encodeModifiedUtf8 first.
  return plain ? addUtf8Bytes(utf8) : addUtf8Bytes(encodeModifiedUtf8(utf8));
}

namespace {
// Value-initialized, so the bytes after the tag set by the brace initializer start at zero.
template <std::size_t N>
struct Entry {
  std::uint8_t b[N]{};
};
}  // namespace

std::uint16_t ConstantPool::addInteger(std::int32_t value) {
  Entry<5> e{{static_cast<std::uint8_t>(Tag::Integer)}};
  store32(e.b + 1, static_cast<std::uint32_t>(value));
  return findOrAdd(e.b, 5, false);
}
std::uint16_t ConstantPool::addFloat(float value) {
  Entry<5> e{{static_cast<std::uint8_t>(Tag::Float)}};
  store32(e.b + 1, std::bit_cast<std::uint32_t>(value));
  return findOrAdd(e.b, 5, false);
}
std::uint16_t ConstantPool::addLong(std::int64_t value) {
  Entry<9> e{{static_cast<std::uint8_t>(Tag::Long)}};
  const auto v = static_cast<std::uint64_t>(value);
  store32(e.b + 1, static_cast<std::uint32_t>(v >> 32));
  store32(e.b + 5, static_cast<std::uint32_t>(v));
  return findOrAdd(e.b, 9, true);
}
std::uint16_t ConstantPool::addDouble(double value) {
  Entry<9> e{{static_cast<std::uint8_t>(Tag::Double)}};
  const auto v = std::bit_cast<std::uint64_t>(value);
  store32(e.b + 1, static_cast<std::uint32_t>(v >> 32));
  store32(e.b + 5, static_cast<std::uint32_t>(v));
  return findOrAdd(e.b, 9, true);
}
std::uint16_t ConstantPool::addClass(std::string_view internalName) {
  // A ring of recently made or found Class entries; a zero slot ends it, and mutableEntry empties
  // the ring. The name is compared with the stored bytes as given, and a miss only costs the full
  // lookup below.
  for (const std::uint16_t known : classes_) {
    if (known == 0) break;
    const auto off = offsets_[load16(entry(known) + 1)];
    const auto* utf8 = (off & kInExtra) ? extra_.data() + (off & ~kInExtra) : input_ + off;
    if (std::string_view(reinterpret_cast<const char*>(utf8 + 3), load16(utf8 + 1)) == internalName) return known;
  }
  Entry<3> e{{static_cast<std::uint8_t>(Tag::Class)}};
  store16(e.b + 1, addUtf8(internalName));
  const std::uint16_t index = findOrAdd(e.b, 3, false);
  // Overwrites the oldest remembered index once all kRemembered slots are used.
  classes_[nextClass_] = index;
  nextClass_ = static_cast<std::uint8_t>((nextClass_ + 1) % kRemembered);
  return index;
}
std::uint16_t ConstantPool::addString(std::string_view utf8) {
  Entry<3> e{{static_cast<std::uint8_t>(Tag::String)}};
  store16(e.b + 1, addUtf8(utf8));
  return findOrAdd(e.b, 3, false);
}
std::uint16_t ConstantPool::addMethodType(std::string_view descriptor) {
  Entry<3> e{{static_cast<std::uint8_t>(Tag::MethodType)}};
  store16(e.b + 1, addUtf8(descriptor));
  return findOrAdd(e.b, 3, false);
}
std::uint16_t ConstantPool::addNameAndType(std::string_view name, std::string_view descriptor) {
  Entry<5> e{{static_cast<std::uint8_t>(Tag::NameAndType)}};
  store16(e.b + 1, addUtf8(name));
  store16(e.b + 3, addUtf8(descriptor));
  return findOrAdd(e.b, 5, false);
}
std::uint16_t ConstantPool::addRef(Tag kind, std::string_view owner, std::string_view name,
                                   std::string_view descriptor) {
  // Any other kind throws before the pool changes.
  if (kind != Tag::Fieldref && kind != Tag::Methodref && kind != Tag::InterfaceMethodref) {
    throw ClassFileError(std::string(className_), 0,
                         "addRef takes Fieldref, Methodref or InterfaceMethodref, not " + std::string(tagName(kind)));
  }
  // An edit applied to each method of a class asks for the same few
  // references each time.
  // (The entries remembered were made or found here: no checks of kind.)
  const auto at = [this](std::uint16_t index) {
    const auto off = offsets_[index];
    return (off & kInExtra) ? extra_.data() + (off & ~kInExtra) : input_ + off;
  };
  const auto text = [&](std::uint16_t utf8) {
    const auto* e = at(utf8);
    return std::string_view(reinterpret_cast<const char*>(e + 3), load16(e + 1));
  };
  // The same ring as for classes; a remembered entry matches only with the same kind, owner, name
  // and descriptor.
  for (const std::uint16_t known : refs_) {
    if (known == 0) break;
    const auto* e = at(known);
    if (static_cast<Tag>(e[0]) != kind) continue;
    const auto* nat = at(load16(e + 3));
    if (text(load16(nat + 1)) == name && text(load16(nat + 3)) == descriptor &&
        text(load16(at(load16(e + 1)) + 1)) == owner) {
      return known;
    }
  }
  Entry<5> e{{static_cast<std::uint8_t>(kind)}};
  store16(e.b + 1, addClass(owner));
  store16(e.b + 3, addNameAndType(name, descriptor));
  const std::uint16_t index = findOrAdd(e.b, 5, false);
  refs_[nextRef_] = index;
  nextRef_ = static_cast<std::uint8_t>((nextRef_ + 1) % kRemembered);
  return index;
}

// Copies a read entry into the extra buffer so the input is never written, and drops the index,
// caches and grouping since they may describe the old bytes; rewritten_ stays set, so later
// searches use the plain search and no longer skip read entries for bytes that name added ones.
std::uint8_t* ConstantPool::mutableEntry(std::uint16_t index) {
  const auto* e = entry(index);
  index_.clear();  // the entry's bytes change under the index
  recent_ = {};    // and the answers remembered may name it
  byGroup_.clear();
  grouped_ = false;
  refs_ = {};
  classes_ = {};
  rewritten_ = true;
  if ((offsets_[index] & kInExtra) == 0) {
    const auto size = entrySize(e);
    offsets_[index] = kInExtra | static_cast<std::uint32_t>(extra_.size());
    extra_.insert(extra_.end(), e, e + size);
  }
  return extra_.data() + (offsets_[index] & ~kInExtra);
}

void ConstantPool::setStringUtf8(std::uint16_t stringIndex, std::uint16_t utf8Index) {
  // Both kinds are checked before mutableEntry, so a wrong index throws with the caches still in
  // place.
  expect(stringIndex, Tag::String);
  expect(utf8Index, Tag::Utf8);
  store16(mutableEntry(stringIndex) + 1, utf8Index);
}
void ConstantPool::setInteger(std::uint16_t index, std::int32_t value) {
  expect(index, Tag::Integer);
  store32(mutableEntry(index) + 1, static_cast<std::uint32_t>(value));
}
void ConstantPool::setFloat(std::uint16_t index, float value) {
  expect(index, Tag::Float);
  store32(mutableEntry(index) + 1, std::bit_cast<std::uint32_t>(value));
}
void ConstantPool::setLong(std::uint16_t index, std::int64_t value) {
  expect(index, Tag::Long);
  auto* e = mutableEntry(index);
  const auto v = static_cast<std::uint64_t>(value);
  store32(e + 1, static_cast<std::uint32_t>(v >> 32));
  store32(e + 5, static_cast<std::uint32_t>(v));
}
void ConstantPool::setDouble(std::uint16_t index, double value) {
  expect(index, Tag::Double);
  auto* e = mutableEntry(index);
  const auto v = std::bit_cast<std::uint64_t>(value);
  store32(e + 1, static_cast<std::uint32_t>(v >> 32));
  store32(e + 5, static_cast<std::uint32_t>(v));
}
void ConstantPool::setRef(std::uint16_t index, std::uint16_t classIndex, std::uint16_t nameAndTypeIndex) {
  // Called for its kind check only; its result is unused.
  ref(index);
  expect(classIndex, Tag::Class);
  expect(nameAndTypeIndex, Tag::NameAndType);
  auto* e = mutableEntry(index);
  store16(e + 1, classIndex);
  store16(e + 3, nameAndTypeIndex);
}

}  // namespace mg::classfile
