// libFuzzer target: whatever the bytes, reading either refuses them or gives
// a model whose unedited write is the input; an entry call into every method
// and a string edit then give bytes the reader accepts again. Every method's
// code is decoded, given a branch at entry and a call before each return, and
// encoded: refused or read back, never a crash. The exit call and the entry
// guard, which splice bytes where they can, must give what the decoding
// editor gives, refusals included.

#include <marrowgate/classfile/Code.hpp>
#include <marrowgate/classfile/Edits.hpp>
#include <marrowgate/classfile/ExitCallAndGuard.hpp>

#include "DecodedEdits.hpp"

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

  using Edit = EditResult (*)(ClassFile&, std::size_t, std::string_view, std::string_view);
  const std::pair<Edit, Edit> paths[] = {{insertExitCall, detail::decodedExitCall},
                                         {insertEntryGuard, detail::decodedEntryGuard}};
  for (const auto& [spliced, decoded] : paths) {
    auto a = ClassFile::read({data, size});
    auto b = ClassFile::read({data, size});
    for (std::size_t m = 0; m < a.methods().size(); ++m) {
      const auto ra = spliced(a, m, "fuzz/Probe", "off");
      const auto rb = decoded(b, m, "fuzz/Probe", "off");
      if (ra.ok() != rb.ok() || ra.reason() != rb.reason() || ra.changed() != rb.changed()) std::abort();
    }
    if (a.write() != b.write()) std::abort();
  }

  for (std::size_t m = 0; m < cls.methods().size(); ++m) {
    auto decoded = MethodCode::decode(cls, m);
    if (!decoded) continue;
    auto& code = *decoded.code;
    auto& pool = cls.constantPool();
    try {
      CodeSequence entry;
      entry.constant(opcode::kGetstatic, pool.addRef(Tag::Fieldref, "fuzz/Probe", "off", "Z"))
          .branch(opcode::kIfeq, code.originalStart());
      CodeSequence exit;
      exit.constant(opcode::kInvokestatic, pool.addRef(Tag::Methodref, "fuzz/Probe", "exit", "()V"));
      (void)code.insertAtEntry(entry);
      (void)code.insertBeforeReturns(exit);
    } catch (const ClassFileError&) {
      continue;  // the pool is full
    }
    (void)code.commit(cls);
  }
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
