// Finding a constructor's super(...) or this(...) call: the types are
// followed through the code in order, as the verifier does, taking the stack
// map frame where the code has one.

#include <marrowgate/classfile/Code.hpp>

#include "Descriptors.hpp"
#include "Opcodes.hpp"
#include "TypeSimulator.hpp"

namespace mg::classfile {

// Collects the index in items_ of each invokespecial <init> whose receiver is UninitializedThis,
// which is a super(...) or this(...) call. calls is cleared first, so a refusal can leave in it
// the indices found before the refusal.
EditResult MethodCode::initializerCalls(std::vector<std::size_t>& calls) const {
  calls.clear();
  if (!constructor_) return EditResult::refused(label_() + ": not a constructor");
  try {
    detail::TypeSimulator sim(*pool_, classNames_, items_);
    // Frames indexed by label id, so that a label item finds its stack map frame with one look-up.
    std::vector<const Frame*> frameOf(labelCount_, nullptr);
    for (const auto& frame : frames_) frameOf[frame.at.id] = &frame;
    detail::TypeState state;
    detail::TypeSimulator::toWords(initialLocals_(), state.locals);
    // known turns false after an instruction that ends a straight run and stays false until a
    // label with a frame restores the types. An instruction reached in that gap is refused rather
    // than guessed.
    bool known = true;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto& item = items_[i];
      if (item.isLabel) {
        if (item.label.valid() && frameOf[item.label.id] != nullptr) {
          detail::TypeSimulator::toWords(frameOf[item.label.id]->locals, state.locals);
          detail::TypeSimulator::toWords(frameOf[item.label.id]->stack, state.stack);
          known = true;
        }
        continue;
      }
      if (!known) {
        return EditResult::refused(label_() + ": the types after offset " + std::to_string(item.origin) +
                                   " cannot be followed (no stack map frame)");
      }
      if (item.opcode == opcode::kInvokespecial) {
        const auto ref = pool_->ref(static_cast<std::uint16_t>(item.operand));
        const auto nat = pool_->nameAndType(ref.nameAndTypeIndex);
        if (pool_->utf8Bytes(nat.nameIndex) == "<init>") {
          std::size_t words = 0;
          detail::forEachParameter(pool_->utf8Bytes(nat.descriptorIndex),
                                   [&](std::string_view p) { words += static_cast<std::size_t>(detail::slotsOf(p)); });
          // The receiver sits just below the argument words. For (IJ)V, words is 3, and the stack
          // [UninitializedThis, int, long, Top] has its receiver at 4 - 3 - 1 = 0.
          if (state.stack.size() > words &&
              state.stack[state.stack.size() - words - 1].kind == VerificationType::UninitializedThis) {
            calls.push_back(i);
          }
        }
      }
      // The check above must run before step, because step pops the receiver and turns
      // UninitializedThis into the class type.
      if (auto problem = sim.step(item, state); !problem.empty()) {
        return EditResult::refused(label_() + ": at offset " + std::to_string(item.origin) + ": " + problem);
      }
      if (detail::endsRun(item.opcode)) known = false;
    }
  } catch (const ClassFileError& e) {
    return EditResult::refused(label_() + ": " + e.what());
  }
  return EditResult::applied(calls.size());
}

}  // namespace mg::classfile
