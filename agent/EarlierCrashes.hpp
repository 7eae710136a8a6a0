#pragma once
// Tells the player which mod module took the game down last time: the JVM's
// crash reports that blame a module in mods/ are reported once each, at the
// next start.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "marrowgate/logging/Logger.hpp"

namespace mg::Agent {

struct EarlierCrash {
  std::filesystem::path report;
  std::string moduleFile;  // as the report names it; escape before showing
};

// The crash reports (hs_err_pid*.log) in `reportFolder` modified since the
// previous run started that blame a module `isModule` accepts and that were
// not reported before. `memoryFile` keeps the start of each run and the
// reports told; it is rewritten for this run, which started at `now`. With no
// memory of an earlier run nothing is reported: an old report would be news
// to nobody.
std::vector<EarlierCrash> findEarlierCrashes(const std::filesystem::path& reportFolder,
                                             const std::filesystem::path& memoryFile,
                                             const std::function<bool(const std::string&)>& isModule,
                                             std::filesystem::file_time_type now);

// Logs a warning for each earlier crash blamed on a module of `modsDir`.
// The JVM writes its report into the working directory unless -XX:ErrorFile
// says otherwise; the loader cannot learn that option, so it looks in the
// working directory only.
void warnAboutEarlierCrashes(const std::filesystem::path& modsDir, const std::filesystem::path& logsDir,
                             logging::Logger& log);

}  // namespace mg::Agent
