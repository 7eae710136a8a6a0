// Hooks that go wrong in each way a mod's can, a hook on a class the JVM
// already holds, and a thread of the mod that calls into the JVM until the
// game exits. Every outcome is logged under "ProbeHooks".
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "marrowgate/classfile/Edits.hpp"
#include "marrowgate/jvm/Hooks.hpp"
#include "marrowgate/jvm/Jvm.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

using mg::logging::Level;

namespace {

class ProbeHooks final : public mg::mod::Base {
 public:
  explicit ProbeHooks(const mg::mod::Context&)
      : log_(mg::logging::LoggerManager::instance().provider().createShared(
            "ProbeHooks", mg::logging::kLoaderLoggerName, Level::Info)) {}

  void start() override {
    report("throwing class hook", mg::jvm::hookClassBytes("net/minecraft/client/main/Main",
                                                          [](auto) -> std::optional<std::vector<std::uint8_t>> {
                                                            throw std::runtime_error("probe class hook failure");
                                                          }));
    report("unparsable class hook", mg::jvm::hookClassBytes("net/minecraft/client/Minecraft", [](auto) {
             return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xCA, 0xFE, 0xBA, 0xBE, 1});
           }));
    report("throwing method hook",
           mg::jvm::hookMethodEntry("net/minecraft/client/Minecraft", "run", "()V",
                                    [](JNIEnv*, jobject) { throw std::runtime_error("probe method hook failure"); }));
    auto log = log_;
    report("loaded class hook", mg::jvm::hookClassBytes("java/util/AbstractList", [log](auto bytes) {
             log->log(Level::Info, "saw java/util/AbstractList, {} bytes", bytes.size());
             return std::optional<std::vector<std::uint8_t>>();
           }));
    // The JVM refuses to retransform a loaded class that gains a method.
    report("loaded class hook adding a method", mg::jvm::hookClass("java/util/AbstractMap", [](auto& cls) {
             const auto added = mg::classfile::addMethod(
                 cls, mg::classfile::access::kPrivate | mg::classfile::access::kStatic | mg::classfile::access::kNative,
                 "probeAdded", "()V");
             if (!added.ok()) throw std::runtime_error(added.reason());
           }));
    report("loaded method hook", mg::jvm::hookMethodEntry("java/lang/Thread", "run", "()V", [](JNIEnv*, jobject) {}));
    // An interface nothing has loaded yet; loaded here, so the outcome shows.
    report("interface method hook",
           mg::jvm::hookMethodEntry("java/sql/Connection", "beginRequest", "()V", [](JNIEnv*, jobject) {}));
    loadClass("java/sql/Connection");

    // Calls into the JVM from a thread of its own until stop(), which the
    // game's exit runs while the calls go on.
    worker_ = std::thread([this, log] {
      auto env = mg::jvm::env();
      if (!env) {
        log->log(Level::Error, "worker has no JNIEnv: {}", env.error());
        return;
      }
      jclass system = (*env)->FindClass("java/lang/System");
      jmethodID nanoTime = (*env)->GetStaticMethodID(system, "nanoTime", "()J");
      log->log(Level::Info, "worker attached");
      while (!stopping_) (*env)->CallStaticLongMethod(system, nanoTime);
    });
  }

  void stop() override {
    stopping_ = true;
    if (worker_.joinable()) worker_.join();
    log_->log(Level::Info, "worker joined");
  }
  std::string_view name() override { return "ProbeHooks"; }
  std::string_view version() override { return "1.0.0"; }

 private:
  void loadClass(const char* name) {
    auto env = mg::jvm::env();
    if (!env) return;
    jclass loaded = (*env)->FindClass(name);
    if (loaded == nullptr) {
      (*env)->ExceptionClear();
      log_->log(Level::Info, "{} did not load", name);
      return;
    }
    log_->log(Level::Info, "{} loaded", name);
    (*env)->DeleteLocalRef(loaded);
  }

  void report(const char* what, const mg::Status& status) {
    if (status) {
      log_->log(Level::Info, "{}: accepted", what);
    } else {
      log_->log(Level::Info, "{}: refused: {}", what, status.error());
    }
  }

  std::shared_ptr<mg::logging::Logger> log_;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace

MG_REGISTER_MOD(ProbeHooks);
