// A mod DLL with behaviour hooks, driven by mg_win_agent_host's sample call:
// the entry hook of fx/Sample.run(I)I adds 100 to an even argument and
// cancels the call for 13 with the result 42. Its exit hook and call
// redirect go on a class that never loads: filed through the services
// table, never run.
#include <memory>
#include <string>

#include "marrowgate/jvm/Hooks.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

using mg::logging::Level;

namespace {

class BehaviourMod final : public mg::mod::Base {
 public:
  explicit BehaviourMod(const mg::mod::Context&)
      : log_(mg::logging::LoggerManager::instance().provider().createShared(
            "BehaviourMod", mg::logging::kLoaderLoggerName, Level::Info)) {}

  void start() override {
    report("entry", mg::jvm::hookEntry("fx/Sample", "run", "(I)I", [](mg::jvm::HookedCall& call) {
             const jint value = call.argument(0).i;
             if (value == 13) {
               call.setResult(jint{42});
             } else if (value % 2 == 0) {
               call.setArgument(0, jint{value + 100});
             }
           }));
    report("exit", mg::jvm::hookExit("fx/NeverLoaded", "size", "()I",
                                     [](mg::jvm::HookedCall& call) { call.setResult(jint{0}); }));
    report("redirect", mg::jvm::redirectCall("fx/NeverLoaded", "size", "()I", {"java/util/List", "size", "()I", 1},
                                             [](mg::jvm::HookedCall& call) { call.setResult(jint{0}); }));
  }
  void stop() override {}
  std::string_view name() override { return "BehaviourMod"; }
  std::string_view version() override { return "1.0.0"; }

 private:
  void report(const char* kind, const mg::Status& filed) {
    log_->log(Level::Info, "{} hook: {}", kind, filed ? std::string("filed") : filed.error());
  }

  std::shared_ptr<mg::logging::Logger> log_;
};

}  // namespace

MG_REGISTER_MOD(BehaviourMod);
