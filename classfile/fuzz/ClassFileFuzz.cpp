// libFuzzer target: whatever the bytes, reading either refuses them or gives
// a model whose unedited write is the input; an entry call into every method
// and a string edit then give bytes the reader accepts again.

#include <marrowgate/classfile/Edits.hpp>

#include <cstdlib>

using namespace mg::classfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = ClassFile::tryRead({data, size});
  if (!result) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  auto& cls = *result.classFile;
  const auto written = cls.write();
  if (written.size() != size || !std::equal(written.begin(), written.end(), data)) std::abort();

  for (std::size_t m = 0; m < cls.methods().size(); ++m) {
    (void)insertEntryCall(cls, m, {"fuzz/Probe", "hit", "()V"});
  }
  (void)replaceInStrings(cls, "a", "bb");
  (void)redirectMember(cls, {RefKind::Method, "java/lang/Object", "<init>", "()V"},
                       {RefKind::Method, "fuzz/Base", "<init>", "()V"});
  const auto edited = cls.write();
  if (!ClassFile::tryRead(edited)) std::abort();
  return 0;
}
