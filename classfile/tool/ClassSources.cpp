/*
 * Turns the paths a command was given into a stream of class bytes with their origins. A folder is
 * listed recursively for `.class` and `.jar` files, which are sorted and then read one by one. A
 * `.jar` or `.zip` file goes through `readZip` and keeps only entries ending in `.class`; any
 * other file is read whole as one class. Each path wraps both callbacks to count what it produced,
 * so a path that gave neither a class nor an error is reported as holding none.
 */
#include "ClassSources.hpp"

#include "ZipReader.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace mg::classfile::tool {
namespace fs = std::filesystem;
namespace {

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The format is chosen by extension alone; any path not ending in .jar or .zip is taken as a
// single class file, whatever it holds.
void readFile(const fs::path& path, const std::function<void(SourceClass&&)>& onClass,
              const std::function<void(const std::string&)>& onError) {
  const std::string name = path.string();
  if (endsWith(name, ".jar") || endsWith(name, ".zip")) {
    try {
      readZip(path, {[](const std::string& entry) { return endsWith(entry, ".class"); },
                     [&](const std::string& entry, std::vector<std::uint8_t>&& bytes) {
                       onClass({name + "!" + entry, std::move(bytes)});
                     },
                     onError});
    } catch (const std::exception& e) {
      // Failures of the whole archive (cannot open, no end-of-directory record, damaged central
      // directory) arrive here as exceptions. Single damaged entries come through `onError`
      // directly and do not stop the archive.
      onError(e.what());
    }
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    onError(name + ": cannot open");
    return;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  onClass({name, std::move(bytes)});
}

}  // namespace

void forEachClass(const std::vector<std::string>& paths, const std::function<void(SourceClass&&)>& onClass,
                  const std::function<void(const std::string&)>& onError) {
  for (const auto& p : paths) {
    std::size_t found = 0, errors = 0;
    // These counters are local to this path, so one empty folder is reported even when other paths
    // held classes.
    const auto countedClass = [&](SourceClass&& source) {
      ++found;
      onClass(std::move(source));
    };
    const auto countedError = [&](const std::string& error) {
      ++errors;
      onError(error);
    };
    std::error_code ec;
    const fs::path path(p);
    // An error from `is_directory` makes it return false, so the path falls through to the
    // `exists` check below.
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> files;
      for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().string();
        // Only .class and .jar files are gathered from a folder; a .zip inside it is skipped,
        // although one named directly is read.
        if (it->is_regular_file(ec) && (endsWith(name, ".class") || endsWith(name, ".jar")))
          files.push_back(it->path());
      }
      if (ec) countedError(p + ": cannot list: " + ec.message());
      // Sorting the listing gives the same order on every run, whatever order the filesystem
      // returns.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) readFile(f, countedClass, countedError);
    } else if (fs::exists(path, ec)) {
      readFile(path, countedClass, countedError);
    } else {
      countedError(p + ": no such file or folder");
    }
    // Every command treats a path that gave nothing to work on as a mistake.
    if (found == 0 && errors == 0) onError(p + ": no class found");
  }
}

}  // namespace mg::classfile::tool
