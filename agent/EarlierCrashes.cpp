/*
 * Remembers, in a small text file, when the previous run started and which reports were already
 * told. Scans the report folder for hs_err_pid*.log files newer than that start and reads the
 * newest few. Keeps those whose blamed module the caller accepts, then rewrites the file with this
 * run's start and the reports told. warnAboutEarlierCrashes feeds this from the working directory
 * and logs one warning per crash.
 */
#include "agent/EarlierCrashes.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include "agent/CrashReportFrame.hpp"
#include "platform/LogSafeFileName.hpp"
#include "platform/PathText.hpp"

namespace mg::Agent {
namespace fs = std::filesystem;
namespace {

// A memory file that does not begin with exactly this text is read as no memory at all, so no
// report counts as fresh.
constexpr std::string_view kMemoryHeading = "Marrowgate crash reports seen, 1";
constexpr std::string_view kStarted = "started ";
constexpr std::string_view kTold = "told ";
// Reports and the memory file are read this far at most: the frame line is
// in a report's first few hundred bytes.
constexpr std::size_t kMaxReadBytes = 64 * 1024;
// Caps: at most 16 of the newest reports are read, 20000 directory entries looked at, and 256 told
// paths kept.
constexpr std::size_t kMaxReportsRead = 16;
constexpr std::size_t kMaxEntriesListed = 20000;
constexpr std::size_t kMaxToldKept = 256;

// A missing or unreadable file gives empty text, since gcount() is then 0.
std::string readPrefix(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(kMaxReadBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

bool isCrashReportName(const std::string& name) {
  // Fourteen characters are the prefix plus ".log", so at least one must lie between them:
  // "hs_err_pid7.log" (15) passes, "hs_err_pid.log" (14) does not.
  return name.size() > 14 && name.compare(0, 10, "hs_err_pid") == 0 && name.compare(name.size() - 4, 4, ".log") == 0;
}

struct Memory {
  bool hasStart = false;
  std::int64_t started = 0;
  std::set<std::string> told;
};

Memory recall(const fs::path& memoryFile) {
  Memory memory;
  const std::string text = readPrefix(memoryFile);
  std::string_view rest = text;
  if (rest.substr(0, kMemoryHeading.size()) != kMemoryHeading) return memory;
  while (!rest.empty()) {
    // A last line without a newline runs to the end of the text.
    const auto end = std::min(rest.find('\n'), rest.size());
    const auto line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.substr(0, kStarted.size()) == kStarted) {
      try {
        // A value stoll rejects leaves this line ignored; any earlier start read stays.
        memory.started = std::stoll(std::string(line.substr(kStarted.size())));
        memory.hasStart = true;
      } catch (const std::exception&) {
      }
    } else if (line.substr(0, kTold.size()) == kTold) {
      memory.told.emplace(line.substr(kTold.size()));
    }
  }
  return memory;
}

void remember(const fs::path& memoryFile, std::int64_t started, const std::vector<std::string>& told) {
  std::error_code ec;
  fs::create_directories(memoryFile.parent_path(), ec);
  fs::path partial = memoryFile;
  partial += ".new";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << kMemoryHeading << '\n' << kStarted << started << '\n';
    for (const auto& path : told) out << kTold << path << '\n';
    if (!out.flush()) return;
  }
  fs::rename(partial, memoryFile, ec);
}

}  // namespace

std::vector<EarlierCrash> findEarlierCrashes(const fs::path& reportFolder, const fs::path& memoryFile,
                                             const std::function<bool(const std::string&)>& isModule,
                                             fs::file_time_type now) {
  const Memory memory = recall(memoryFile);
  std::vector<std::string> told;
  std::vector<std::pair<fs::file_time_type, fs::path>> fresh;
  std::error_code ec;
  std::size_t listed = 0;
  // Listing stops at the first iteration error or after the entry cap; an entry whose type or time
  // cannot be read is skipped alone.
  for (fs::directory_iterator it(reportFolder, ec), end; !ec && it != end && listed < kMaxEntriesListed;
       it.increment(ec), ++listed) {
    if (!isCrashReportName(textFromPath(it->path().filename()))) continue;
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    const auto modified = it->last_write_time(entryError);
    if (entryError) continue;
    const std::string text = textFromPath(it->path());
    if (memory.told.count(text) != 0) {
      told.push_back(text);  // still there: keep remembering it
    } else if (memory.hasStart && modified.time_since_epoch().count() > memory.started) {
      fresh.emplace_back(modified, it->path());
    }
  }
  // Newest first, so the cap that follows keeps the most recent reports.
  std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (fresh.size() > kMaxReportsRead) fresh.resize(kMaxReportsRead);

  std::vector<EarlierCrash> crashes;
  for (const auto& [modified, report] : fresh) {
    const auto module = problematicFrameModule(readPrefix(report));
    if (!module || !isModule(*module)) continue;
    crashes.push_back({report, *module});
    told.push_back(textFromPath(report));
  }
  // Reports told in this run were appended last, so trimming from the front drops the oldest
  // remembered paths first.
  if (told.size() > kMaxToldKept) told.erase(told.begin(), told.end() - static_cast<std::ptrdiff_t>(kMaxToldKept));
  // This run's start becomes the next run's threshold, even when the report folder could not be
  // listed.
  remember(memoryFile, now.time_since_epoch().count(), told);
  return crashes;
}

// The whole body sits in a function-try-block, so any exception ends the check silently.
void warnAboutEarlierCrashes(const fs::path& modsDir, const fs::path& logsDir, logging::Logger& log) try {
  std::error_code ec;
  const fs::path workingDir = fs::current_path(ec);
  if (ec) return;
  // Only a plain file name of a module that is in mods/ now counts.
  const auto isModule = [&](const std::string& name) {
    // A name holding a path separator or a colon, or naming "." or "..", cannot be a file directly
    // inside modsDir.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) return false;
    try {
      std::error_code fileError;
      return fs::is_regular_file(modsDir / pathFromText(name), fileError);
    } catch (const std::exception&) {
      return false;
    }
  };
  for (const auto& crash :
       findEarlierCrashes(workingDir, logsDir / "crash-reports-seen.txt", isModule, fs::file_time_type::clock::now())) {
    log.log(logging::Level::Warn,
            "The game crashed in the mod module {} during an earlier run; remove or update it if that happens again "
            "(the JVM's crash report: {})",
            platform::logSafeFileName(crash.moduleFile), platform::logSafeFileName(textFromPath(crash.report)));
  }
} catch (const std::exception&) {
  // A hint for the player, never a reason to fail the game's start.
}

}  // namespace mg::Agent
