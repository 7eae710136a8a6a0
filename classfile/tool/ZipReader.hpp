#pragma once
// Reads the entries of a jar (zip): stored and deflated, found through the
// central directory. Enough for class files; no zip64, no encryption. The jar
// is outside input: sizes it declares are checked, never allocated on trust.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace mg::classfile::tool {

// The most one entry may hold once inflated: far above any real class, far
// below what a small deflated bomb expands to.
inline constexpr std::size_t kMaxZipEntryBytes = std::size_t{64} << 20;

struct ZipCallbacks {
  // Whether an entry is wanted, by its name.
  std::function<bool(const std::string&)> wanted;
  // A wanted entry's name and bytes.
  std::function<void(const std::string&, std::vector<std::uint8_t>&&)> onEntry;
  // A wanted entry that cannot be had, as "<jar>!<entry>: <why>"; the
  // entries after it are still read.
  std::function<void(const std::string&)> onRefused;
};

// Reads the zip held in `zip`; `where` names it in messages. Throws
// std::runtime_error naming the jar when its directory is damaged.
void readZipBytes(std::span<const std::uint8_t> zip, const std::string& where, const ZipCallbacks& callbacks);

// The same for a jar file.
void readZip(const std::filesystem::path& jar, const ZipCallbacks& callbacks);

}  // namespace mg::classfile::tool
