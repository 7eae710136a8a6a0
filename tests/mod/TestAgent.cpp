#include "tests/mod/TestAgent.hpp"

#include <filesystem>

#include "tests/support/TempDir.hpp"

namespace mg::test {

std::shared_ptr<RecordingLogger> useRecordingAgent() {
  // The agent lives until the process ends; so does its game directory.
  static TempDir gameDir;
  std::filesystem::create_directories(gameDir / "mods");
  auto& agent = Agent::Agent::getInstance({{"gameDir", gameDir.path().string()}});
  auto logger = std::make_shared<RecordingLogger>();
  agent.logger_ = logger;
  return logger;
}

}  // namespace mg::test
