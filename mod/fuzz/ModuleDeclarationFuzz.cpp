// libFuzzer target: the reading of a module's declaration from its file (the
// ELF and PE section tables, then the declaration's text), which runs on
// every module file before anything opens it. Whatever the bytes, it answers
// without a crash, an out-of-bounds read or a runaway allocation, and every
// byte it asks for lies inside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mod/ModuleDeclaration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mg::mod::ByteSource file{size, [data, size](std::uint64_t offset, void* out, std::size_t count) {
                                   if (offset > size || count > size - offset) std::abort();  // read past the end
                                   std::memcpy(out, data + offset, count);
                                   return true;
                                 }};
  const mg::mod::ModuleDeclaration read = mg::mod::readModuleDeclaration(file);
  using State = mg::mod::ModuleDeclaration::State;
  if ((read.state == State::Declared) != read.declaration.has_value()) std::abort();
  if ((read.state == State::Invalid) == read.error.empty()) std::abort();
  return 0;
}
