/*
 * Builds inputs for the classfile command's tests: a minimal class file, a ZIP archive assembled
 * byte by byte from JarEntry values, and a runner that starts the command through a shell and
 * collects its merged output and exit code. Class bytes are written big-endian through put16 and
 * put32, while the ZIP records use the little-endian le16 and le32 here.
 */
#include "CommandFixtures.hpp"

#include "SampleClass.hpp"

#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace mg::classfile::test {
namespace {

// Low byte first, as ZIP requires; le32 writes two such halves, so 0x04034b50 comes out as 50 4b
// 03 04.
void le16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

std::vector<std::uint8_t> deflateRaw(const std::vector<std::uint8_t>& in) {
  z_stream z{};
  // Negative window bits select raw deflate with no zlib header or trailer, which is what a ZIP
  // entry holds; level 1 keeps it fast.
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // deflateBound makes the buffer large enough for one Z_FINISH call to complete, so anything but
  // Z_STREAM_END is treated as an error.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string shellQuoted(const std::string& arg) {
  std::string quoted = "'";
  // A quote ends the quoted run, adds an escaped quote and reopens the run: it's becomes
  // 'it'\''s'.
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<std::uint8_t> classNamed(std::string_view name, std::string_view fieldName) {
  ClassAssembler a;
  const auto self = a.classRef(name);
  const auto super = a.classRef("java/lang/Object");
  const auto field = a.utf8(fieldName);
  const auto type = a.utf8("I");
  std::vector<std::uint8_t> out;
  put32(out, 0xCAFEBABE);
  put16(out, 0);
  put16(out, 61);
  put16(out, a.count);
  out.insert(out.end(), a.pool.begin(), a.pool.end());
  // Public and super flags; the single field is private, of type int, with no attributes.
  put16(out, 0x0021);
  put16(out, self);
  put16(out, super);
  put16(out, 0);  // interfaces
  put16(out, 1);  // fields
  put16(out, 0x0002);
  put16(out, field);
  put16(out, type);
  put16(out, 0);
  put16(out, 0);  // methods
  put16(out, 0);  // attributes
  return out;
}

std::vector<std::uint8_t> jarOf(const std::vector<JarEntry>& entries) {
  std::vector<std::uint8_t> zip, directory;
  for (const auto& e : entries) {
    const auto data = e.deflate ? deflateRaw(e.bytes) : e.bytes;
    // The CRC and the stated size describe the uncompressed bytes, unless declaredSize overrides
    // the size. The compressed size is that of what is actually stored.
    const auto crc = static_cast<std::uint32_t>(crc32(0, e.bytes.data(), static_cast<uInt>(e.bytes.size())));
    const auto size = e.declaredSize ? e.declaredSize : static_cast<std::uint32_t>(e.bytes.size());
    // Offset of this entry's local header, which its central record must point to.
    const auto local = static_cast<std::uint32_t>(zip.size());
    auto header = [&](std::vector<std::uint8_t>& out, bool central) {
      le32(out, central ? 0x02014b50 : 0x04034b50);
      // Only the central record carries a version-made-by field before version-needed.
      if (central) le16(out, 20);
      le16(out, 20);
      le16(out, 0);
      le16(out, e.deflate ? 8 : 0);
      le32(out, 0);  // time and date
      le32(out, crc);
      le32(out, static_cast<std::uint32_t>(data.size()));
      le32(out, size);
      le16(out, static_cast<unsigned>(e.name.size()));
      le16(out, 0);
      if (central) {
        le16(out, 0);  // comment
        le16(out, 0);  // disk
        le16(out, 0);  // internal attributes
        le32(out, 0);  // external attributes
        le32(out, local);
      }
      out.insert(out.end(), e.name.begin(), e.name.end());
    };
    header(zip, false);
    zip.insert(zip.end(), data.begin(), data.end());
    header(directory, true);
  }
  const auto directoryAt = static_cast<std::uint32_t>(zip.size());
  zip.insert(zip.end(), directory.begin(), directory.end());
  // End-of-central-directory record: the disk numbers, the entry counts on this disk and in all,
  // the directory's size and offset, and an empty comment.
  le32(zip, 0x06054b50);
  le32(zip, 0);
  le16(zip, static_cast<unsigned>(entries.size()));
  le16(zip, static_cast<unsigned>(entries.size()));
  le32(zip, static_cast<std::uint32_t>(directory.size()));
  le32(zip, directoryAt);
  le16(zip, 0);
  return zip;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

CommandRun runCommand(const std::vector<std::string>& args) {
  std::string line = shellQuoted(MG_CLASSFILE_COMMAND);
  for (const auto& a : args) line += " " + shellQuoted(a);
  // Standard error joins the pipe, so output holds both streams.
  line += " 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + line);
  CommandRun run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status; a command ended by a signal reports -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace mg::classfile::test
