/*
 * Builds a throwaway game folder for agent tests. The constructor fills mods/ by copying fixture
 * modules that fixturePath looks up by name, and addModule copies more in later. The two log
 * readers scan logs/ in the same folder. logLinesUntil polls because the log worker may write
 * after the test's action returns, so a test must pass it a line it knows will come.
 */
#include "tests/agent/GameDir.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mg::test {
namespace fs = std::filesystem;

std::string fixturePath(const std::string& name) {
  // Built once on the first call; at throws std::out_of_range for a name not listed here.
  static const std::map<std::string, std::string> paths = {
      {"single_a", MGFX_PATH_SINGLE_A},
      {"single_b", MGFX_PATH_SINGLE_B},
      {"two_mods", MGFX_PATH_TWO_MODS},
      {"faulty_start", MGFX_PATH_FAULTY_START},
      {"faulty_nullresult", MGFX_PATH_FAULTY_NULLRESULT},
      {"faulty_stop", MGFX_PATH_FAULTY_STOP},
      {"no_section", MGFX_PATH_NO_SECTION},
      {"unresolved_cxx", MGFX_PATH_UNRESOLVED_CXX},
      {"exit_order", MGFX_PATH_EXIT_ORDER},
      {"hanging_stop", MGFX_PATH_HANGING_STOP},
      {"slow_factory", MGFX_PATH_SLOW_FACTORY},
      {"faulty_factory_int", MGFX_PATH_FAULTY_FACTORY_INT},
      {"faulty_name_int", MGFX_PATH_FAULTY_NAME_INT},
      {"faulty_version_int", MGFX_PATH_FAULTY_VERSION_INT},
      {"faulty_start_int", MGFX_PATH_FAULTY_START_INT},
  };
  return paths.at(name);
}

GameDir::GameDir(std::vector<std::string> fixtureModules, bool withApi) {
  fs::create_directories(mods());
  // copy_file with default options throws if the target exists, so a duplicate name in
  // fixtureModules, or a fixture named MarrowgateApi, makes construction fail.
  if (withApi) fs::copy_file(MG_API_LIBRARY_PATH, mods() / "MarrowgateApi.mgmod");
  for (const auto& name : fixtureModules) fs::copy_file(fixturePath(name), mods() / (name + ".mgmod"));
}

fs::path GameDir::addModule(const std::string& fixture, const std::string& fileName) const {
  const fs::path to = mods() / fileName;
  fs::copy_file(fixturePath(fixture), to);
  return to;
}

std::vector<std::string> GameDir::logFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overload gives an empty loop when logs/ does not exist yet, so the result is
  // then an empty list.
  for (const auto& e : fs::directory_iterator(path() / "logs", ec)) {
    const std::string name = e.path().filename().string();
    // rfind at position 0 is a prefix test.
    if (name.rfind("Marrowgate_", 0) == 0 && e.path().extension() == ".log") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> GameDir::logLinesUntil(const std::string& last) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::vector<fs::path> files;
    if (fs::exists(path() / "logs")) {
      for (const auto& e : fs::directory_iterator(path() / "logs")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    bool found = false;
    for (const auto& f : files) {
      std::istringstream in(readFile(f));
      for (std::string line; std::getline(in, line);) {
        // "YYYY-MM-DD HH:MM:SS " precedes the logger's name.
        lines.push_back(line.size() > 20 ? line.substr(20) : line);
        // The whole folder is reread on every pass, so the result holds every line of every file,
        // including lines after the match.
        found = found || line.find(last) != std::string::npos;
      }
    }
    if (found) return lines;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("log line never written: " + last);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace mg::test
