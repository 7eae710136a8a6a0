// A mod whose own thread logs without pause from start() on and is never
// joined: the game must still exit.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "ProbeMod.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace {

constexpr char kName[] = "ProbeChatty";

class Chatty final : public mg::mod::Base {
 public:
  explicit Chatty(const mg::mod::Context& context) : logsDir_(context.logsDir) {}

  void start() override {
    // A file of its own, so the test's console capture stays small.
    auto logger = mg::logging::LoggerManager::instance().provider().createFile(kName, (logsDir_ / kName).string(),
                                                                               64u << 20, mg::logging::Level::Info);
    std::thread([logger] {
      for (std::uint64_t i = 0;; ++i) logger->log(mg::logging::Level::Info, "chatter {}", i);
    }).detach();
    say("started");
  }
  void stop() override { say("stopped"); }
  std::string_view name() override { return kName; }
  std::string_view version() override { return "1.0.0"; }

 private:
  static void say(const char* what) {
    std::printf("[Probe] %s %s\n", kName, what);
    std::fflush(stdout);
  }

  std::filesystem::path logsDir_;
};

}  // namespace

MG_REGISTER_MOD(Chatty);
