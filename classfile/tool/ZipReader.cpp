/*
 * Reads .class entries out of a zip archive held fully in memory. It finds the end-of-directory
 * record near the file's end, walks the central directory, and for each wanted entry uses its
 * local header to locate the data. That data is either copied (stored) or inflated (deflate).
 * Damage in the archive's own structure throws `std::runtime_error` and ends the read. Trouble
 * with one entry throws `EntryRefused`, which is caught and passed to `onRefused` before going on
 * with the next entry.
 */
#include "ZipReader.hpp"

#include <zlib.h>

#include <algorithm>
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
// Deflate expands at most about 1032 to 1, so that bounds a first reservation.
constexpr std::size_t kMaxDeflateRatio = 1032;

// Thrown for one entry; the reader reports it and goes on with the next.
struct EntryRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string tooLarge() {
  return "inflates past " + std::to_string(kMaxZipEntryBytes >> 20) + " MiB, the most an entry may hold here";
}

std::vector<std::uint8_t> inflateRaw(const std::uint8_t* data, std::size_t size, std::size_t declared) {
  std::vector<std::uint8_t> out;
  // The declared size comes from the archive, so the reservation is also capped by what the
  // compressed size can expand to and by the entry limit. A false declaration therefore cannot
  // force a huge allocation up front.
  out.reserve(std::min({declared, size * kMaxDeflateRatio + 64, kMaxZipEntryBytes}));
  z_stream z{};
  // A negative window size tells zlib to expect raw deflate data with no zlib header, which is how
  // zip stores it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw EntryRefused("zlib could not start");
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::uint8_t chunk[64 * 1024];
  int rc = Z_OK;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - z.avail_out;
    // Checked before appending each chunk, so output never grows past the limit even when the
    // declared size is false.
    if (out.size() + produced > kMaxZipEntryBytes) {
      inflateEnd(&z);
      throw EntryRefused(tooLarge());
    }
    out.insert(out.end(), chunk, chunk + produced);
  } while (rc == Z_OK);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw EntryRefused("deflated data is damaged (zlib " + std::to_string(rc) + ")");
  // Even an intact stream is refused when its length differs from the size the directory declared.
  if (out.size() != declared) {
    throw EntryRefused("declares " + std::to_string(declared) + " bytes but inflates to " + std::to_string(out.size()));
  }
  return out;
}

}  // namespace

void readZipBytes(std::span<const std::uint8_t> zip, const std::string& where, const ZipCallbacks& callbacks) {
  // 22 bytes is the size of an end-of-directory record with no comment, the smallest possible zip.
  if (zip.size() < 22) throw std::runtime_error(where + ": too short for a zip file");

  // The end-of-directory record lies in the last 22 + 65,535 bytes (its comment).
  std::size_t eocd = std::string::npos;
  // The search runs backwards from the last position where a 22-byte record fits. It stops once
  // the distance from the end exceeds 22 plus the longest comment, 65,535 bytes. `i-- > 0` checks
  // i before decrementing, so position 0 is still tried.
  for (std::size_t i = zip.size() - 22 + 1; i-- > 0 && zip.size() - i <= 22 + 65535;) {
    if (le32(&zip[i]) == kEndOfDirectory) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) throw std::runtime_error(where + ": no zip end-of-directory record");
  // The record's total entry count is at offset 10 and the central directory's offset is at 16.
  const std::size_t entries = le16(&zip[eocd + 10]);
  std::size_t pos = le32(&zip[eocd + 16]);
  for (std::size_t n = 0; n < entries; ++n) {
    // `pos > zip.size()` is tested first so the subtraction after it cannot wrap around.
    if (pos > zip.size() || zip.size() - pos < 46 || le32(&zip[pos]) != kDirectoryEntry) {
      throw std::runtime_error(where + ": central directory entry " + std::to_string(n) + " is damaged");
    }
    const std::uint16_t method = le16(&zip[pos + 10]);
    const std::uint32_t compressed = le32(&zip[pos + 20]);
    const std::uint32_t size = le32(&zip[pos + 24]);
    const std::size_t nameLength = le16(&zip[pos + 28]);
    const std::size_t extraLength = le16(&zip[pos + 30]);
    const std::size_t commentLength = le16(&zip[pos + 32]);
    const std::size_t local = le32(&zip[pos + 42]);
    // This subtraction cannot wrap, because the check above guaranteed at least 46 bytes from
    // `pos`.
    if (zip.size() - pos - 46 < nameLength) throw std::runtime_error(where + ": entry name runs past the end");
    std::string name(reinterpret_cast<const char*>(&zip[pos + 46]), nameLength);
    // The position moves past this entry before the `wanted` filter, so a skipped entry still
    // leads to the next one.
    pos += 46 + nameLength + extraLength + commentLength;
    if (!callbacks.wanted(name)) continue;

    const std::string entryWhere = where + "!" + name;
    try {
      if (local > zip.size() || zip.size() - local < 30 || le32(&zip[local]) != kLocalHeader) {
        throw EntryRefused("local header is damaged");
      }
      // The local header's own name and extra lengths, at offsets 26 and 28, decide where the data
      // starts; they may differ from those in the central directory.
      const std::size_t data = local + 30 + le16(&zip[local + 26]) + le16(&zip[local + 28]);
      // Written as `compressed > zip.size() - data` so the bound holds without the sum
      // overflowing.
      if (data > zip.size() || compressed > zip.size() - data) throw EntryRefused("data runs past the end");
      if (method == 0) {
        // Stored entries skip inflation, so the size limit is enforced here instead.
        if (compressed > kMaxZipEntryBytes) throw EntryRefused(tooLarge());
        const auto bytes = zip.subspan(data, compressed);
        callbacks.onEntry(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      } else if (method == 8) {
        callbacks.onEntry(name, inflateRaw(&zip[data], compressed, size));
      } else {
        throw EntryRefused("compression method " + std::to_string(method) + " is not supported");
      }
    } catch (const EntryRefused& e) {
      callbacks.onRefused(entryWhere + ": " + e.what());
    }
  }
}

void readZip(const std::filesystem::path& jar, const ZipCallbacks& callbacks) {
  std::ifstream file(jar, std::ios::binary);
  if (!file) throw std::runtime_error(jar.string() + ": cannot open");
  const std::vector<std::uint8_t> zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  readZipBytes(zip, jar.string(), callbacks);
}

}  // namespace mg::classfile::tool
