/*
 * Writes one class file under the output folder, refusing any class name that could lead outside
 * it. `internalNameProblem` vets the decoded name segment by segment before `ClassOutput::write`
 * touches the disk. `write` then walks the name one folder at a time with `mkdirat` and `openat`
 * under `O_NOFOLLOW`, so each step is relative to the descriptor of the folder before it. The file
 * itself is opened without truncation and checked before any byte is written. Every failure comes
 * back as a printable reason, with names passed through `terminalText`, and an empty string means
 * success.
 */
#include "ClassOutput.hpp"

#include "TerminalText.hpp"

#include <marrowgate/classfile/ModifiedUtf8.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace mg::classfile::tool {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  // Takes ownership of `fd`; a negative value means no descriptor, so nothing is closed.
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes the held descriptor before adopting `fd`, so walking down folders keeps only one
  // directory open at a time.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Gives up ownership without closing, so the caller can close it and check the result.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string errnoText(int error) { return std::generic_category().message(error); }

// Loops because `write` may accept fewer bytes than asked. A signal interruption (`EINTR`) is
// retried. Any other error, or a zero-byte write, returns false with `errno` left for the caller's
// message.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string internalNameProblem(std::string_view name) {
  if (name.empty()) return "the class name is empty";
  // `start` may reach `name.size()` so that a trailing '/' yields a final empty segment. For "a/"
  // the first pass takes "a" and sets start to 2; the second finds no '/', so end is 2 and the
  // empty segment is refused. The loop ends once start is past the end.
  for (std::size_t start = 0; start <= name.size();) {
    const auto end = std::min(name.find('/', start), name.size());
    const auto segment = name.substr(start, end - start);
    if (segment.empty()) return "the class name has an empty segment (a leading, trailing or double '/')";
    if (segment == "." || segment == "..") return "the class name has a '" + std::string(segment) + "' segment";
    for (const char c : segment) {
      switch (c) {
        case '.': return "the class name holds '.' (an internal name separates with '/')";
        case ';': return "the class name holds ';'";
        case '[': return "the class name holds '[' (an array type, not a class)";
        case '\0': return "the class name holds a NUL character";
        default: break;
      }
    }
    // Skips the '/' itself; after the last segment end is `name.size()`, so start becomes `size +
    // 1` and the loop stops.
    start = end + 1;
  }
  return {};
}

ClassOutput::ClassOutput(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::string ClassOutput::write(std::string_view className, const std::vector<std::uint8_t>& bytes) const {
  // The pool holds modified UTF-8, so it is decoded first and every later check and path is built
  // from the decoded text.
  const auto decoded = decodeModifiedUtf8(className);
  if (!decoded) return "the class name is not well-formed modified UTF-8";
  const std::string& name = *decoded;
  if (auto problem = internalNameProblem(name); !problem.empty()) return problem;
  const std::string shown = terminalText(name);

  std::error_code ec;
  // A failure here is ignored because the `open` just below fails too and reports it with `errno`.
  std::filesystem::create_directories(folder_, ec);
  Descriptor dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return "cannot open the output folder " + folder_.string() + ": " + errnoText(errno);

  // Each folder below OUT is created and entered without following a link.
  std::size_t start = 0;
  // Every '/' ends one folder segment and the text after the last one is the file. For "a/b/C" the
  // loop creates and enters "a", then "b", and leaves start at 4 for "C".
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
    const std::string segment = name.substr(start, slash - start);
    // `EEXIST` is accepted so an existing folder, or several classes in one package, can be
    // reused; whether it is really a folder is settled by the `openat` below.
    if (::mkdirat(dir.get(), segment.c_str(), 0777) != 0 && errno != EEXIST)
      return "cannot create the folder " + terminalText(name.substr(0, slash)) +
             " in the output folder: " + errnoText(errno);
    const int next = ::openat(dir.get(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = errno;
      // `O_NOFOLLOW` makes a symbolic link fail with `ELOOP`, and `O_DIRECTORY` makes a non-folder
      // fail with `ENOTDIR`; both get the same message.
      if (error == ELOOP || error == ENOTDIR)
        return terminalText(name.substr(0, slash)) + " in the output folder is a symbolic link or not a folder";
      return "cannot open the folder " + terminalText(name.substr(0, slash)) +
             " in the output folder: " + errnoText(error);
    }
    dir.reset(next);
    start = slash + 1;
  }

  // Not truncated before it is known to be a plain file of its own: a FIFO
  // would block, and a hard link would carry the write out of OUT.
  const std::string file = name.substr(start) + ".class";
  // There is no `O_TRUNC`. `O_NONBLOCK` keeps the open of a FIFO from waiting for a reader, and
  // `O_NOFOLLOW` refuses a link as the last component.
  Descriptor out(::openat(dir.get(), file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (out.get() < 0) {
    const int error = errno;
    if (error == ELOOP) return shown + ".class in the output folder is a symbolic link";
    return "cannot create " + shown + ".class in the output folder: " + errnoText(error);
  }
  struct stat info {};
  if (::fstat(out.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return shown + ".class in the output folder is not a plain file";
  // A link count above one means another name shares these bytes, so writing would change a file
  // outside the output folder.
  if (info.st_nlink > 1) return shown + ".class in the output folder has other hard links";
  if (::ftruncate(out.get(), 0) != 0 || !writeAll(out.get(), bytes))
    return "cannot write " + shown + ".class in the output folder: " + errnoText(errno);
  // `release` hands the descriptor over so the destructor does not close it again; the close
  // result is checked because a write error can surface only then.
  if (::close(out.release()) != 0) {
    return "cannot write " + shown + ".class in the output folder: " + errnoText(errno);
  }
  return {};
}

}  // namespace mg::classfile::tool
