#include "ZipReader.hpp"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mg::classfile::tool {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

constexpr std::uint32_t kEndOfDirectory = 0x06054b50, kDirectoryEntry = 0x02014b50, kLocalHeader = 0x04034b50;

std::vector<std::uint8_t> inflateRaw(const std::uint8_t* data, std::size_t size, std::size_t expected,
                                     const std::string& where) {
  std::vector<std::uint8_t> out(expected);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error(where + ": zlib could not start");
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const auto produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || produced != expected) {
    throw std::runtime_error(where + ": deflated data is damaged (zlib " + std::to_string(rc) + ")");
  }
  return out;
}

}  // namespace

void readZip(const std::filesystem::path& jar, const std::function<bool(const std::string&)>& wanted,
             const std::function<void(const std::string&, std::vector<std::uint8_t>&&)>& onEntry) {
  std::ifstream file(jar, std::ios::binary);
  if (!file) throw std::runtime_error(jar.string() + ": cannot open");
  const std::vector<std::uint8_t> zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string where = jar.string();
  if (zip.size() < 22) throw std::runtime_error(where + ": too short for a zip file");

  // The end-of-directory record lies in the last 22 + 65,535 bytes (its comment).
  std::size_t eocd = std::string::npos;
  for (std::size_t i = zip.size() - 22 + 1; i-- > 0 && zip.size() - i <= 22 + 65535;) {
    if (le32(&zip[i]) == kEndOfDirectory) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) throw std::runtime_error(where + ": no zip end-of-directory record");
  const std::size_t entries = le16(&zip[eocd + 10]);
  std::size_t pos = le32(&zip[eocd + 16]);
  for (std::size_t n = 0; n < entries; ++n) {
    if (pos + 46 > zip.size() || le32(&zip[pos]) != kDirectoryEntry) {
      throw std::runtime_error(where + ": central directory entry " + std::to_string(n) + " is damaged");
    }
    const std::uint16_t method = le16(&zip[pos + 10]);
    const std::uint32_t compressed = le32(&zip[pos + 20]);
    const std::uint32_t size = le32(&zip[pos + 24]);
    const std::size_t nameLength = le16(&zip[pos + 28]);
    const std::size_t extraLength = le16(&zip[pos + 30]);
    const std::size_t commentLength = le16(&zip[pos + 32]);
    const std::size_t local = le32(&zip[pos + 42]);
    if (pos + 46 + nameLength > zip.size()) throw std::runtime_error(where + ": entry name runs past the end");
    std::string name(reinterpret_cast<const char*>(&zip[pos + 46]), nameLength);
    pos += 46 + nameLength + extraLength + commentLength;
    if (!wanted(name)) continue;

    const std::string entryWhere = where + "!" + name;
    if (local + 30 > zip.size() || le32(&zip[local]) != kLocalHeader) {
      throw std::runtime_error(entryWhere + ": local header is damaged");
    }
    const std::size_t data = local + 30 + le16(&zip[local + 26]) + le16(&zip[local + 28]);
    if (data > zip.size() || compressed > zip.size() - data)
      throw std::runtime_error(entryWhere + ": data runs past the end");
    if (method == 0) {
      onEntry(name, std::vector<std::uint8_t>(zip.begin() + static_cast<std::ptrdiff_t>(data),
                                              zip.begin() + static_cast<std::ptrdiff_t>(data + compressed)));
    } else if (method == 8) {
      onEntry(name, inflateRaw(&zip[data], compressed, size, entryWhere));
    } else {
      throw std::runtime_error(entryWhere + ": compression method " + std::to_string(method) + " is not supported");
    }
  }
}

}  // namespace mg::classfile::tool
