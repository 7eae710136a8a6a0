#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.hpp"

namespace mg::test {

// A game directory in a temporary folder: mods/ with the API library and the
// chosen fixture modules copied in, and helpers to read the agent's log files.
class GameDir {
 public:
  // withApi false leaves the API library out.
  explicit GameDir(std::vector<std::string> fixtureModules = {}, bool withApi = true);

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path mods() const { return dir_.path() / "mods"; }
  // Copies a fixture module into mods/ under another file name; returns its path.
  std::filesystem::path addModule(const std::string& fixture, const std::string& fileName) const;

  // The agent's log lines without their time stamps ("[Marrowgate] INFO ..."),
  // once a line containing `last` has been written (waits for the log worker).
  std::vector<std::string> logLinesUntil(const std::string& last) const;
  // The agent's log files (logs/ holds other small files too), sorted.
  std::vector<std::string> logFiles() const;

 private:
  TempDir dir_;
};

// Path of a fixture module by name ("single_a" -> the built single_a.mgmod).
std::string fixturePath(const std::string& name);

}  // namespace mg::test
