// libFuzzer target: whatever the bytes, the jar reader either hands out
// entries no larger than its cap, refuses an entry, or throws a runtime error
// naming the jar; it never reads outside the input or allocates what a
// declared size claims.

#include "ZipReader.hpp"

#include <cstdlib>
#include <stdexcept>

using namespace mg::classfile::tool;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    readZipBytes({data, size}, "fuzz.jar",
                 {[](const std::string&) { return true; },
                  [](const std::string&, std::vector<std::uint8_t>&& bytes) {
                    if (bytes.size() > kMaxZipEntryBytes) std::abort();
                  },
                  [](const std::string& why) {
                    if (why.rfind("fuzz.jar!", 0) != 0) std::abort();
                  }});
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).rfind("fuzz.jar", 0) != 0) std::abort();
  }
  return 0;
}
