#include "agent/StartCleanup.hpp"

#include "LoaderBuildVersion.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Agent.hpp"
#include "agent/CallInFlight.hpp"
#include "agent/Results.hpp"
#include "marrowgate/format.hpp"
#include "mod/ExceptionText.hpp"
#include "mod/LoadPlan.hpp"
#include "mod/Loader.hpp"
#include "platform/LogSafeFileName.hpp"
#include "platform/PathText.hpp"
#include "transform/HookCallInFlight.hpp"
#include "transform/ModHooks.hpp"

namespace mg::Agent {
namespace {

using logging::Level;

// The agent when it exists and got past the logger set-up; otherwise the
// reason goes to standard error and the call does nothing.
Agent* usableAgent(const char* call) {
  try {
    Agent& agent = Agent::instance();
    if (agent.logger_) return &agent;
    std::cerr << "[MarrowgateCore] " << call
              << " skipped: the logger was not set up (see the earlier initialization error)" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "[MarrowgateCore] " << call << " failed: " << e.what() << std::endl;
  }
  return nullptr;
}

// What the modules run in, for their declared needs: the game's --version,
// the JVM's java.version and the loader's own version.
mod::RunningVersions runningVersions(const Agent& agent) {
  mod::RunningVersions running;
  running.game = agent.gameVersion;
  running.marrowgate = mg::format("{}.{}.{}", MG_VERSION_MAJOR, MG_VERSION_MINOR, MG_VERSION_PATCH);
  char* value = nullptr;
  if (agent.jvmti_ != nullptr && agent.jvmti_->functions->GetSystemProperty != nullptr &&
      agent.jvmti_->GetSystemProperty("java.version", &value) == JVMTI_ERROR_NONE && value != nullptr) {
    running.java = value;
    agent.jvmti_->Deallocate(reinterpret_cast<unsigned char*>(value));
  }
  return running;
}

void warnAboutSharedNames(logging::Logger& log, const std::vector<mod::ModLoader::LoadedMod>& mods) {
  std::map<std::string_view, const mod::ModLoader::LoadedMod*> first;
  for (const auto& mod : mods) {
    auto [it, added] = first.try_emplace(mod.name, &mod);
    if (!added) {
      log.log(Level::Warn, "Two mods are named {}: {} and {}", mod.name, platform::logSafeFileName(*it->second->module),
              platform::logSafeFileName(*mod.module));
    }
  }
}

// How long the exit waits for hooked calls under way (a hook should take
// microseconds; one that blocks keeps its mod from being deleted instead).
constexpr long long kHookCallsPatienceMs = 2000;

// Exit handlers and the static destructors of a module run in reverse order of
// registration, and a module registers its destructors when it is opened,
// after the agent's. Deleting the mods from a handler registered after the
// modules were opened lets a mod's destructor still use its module's globals.
// While a native call is still running (a slow factory, an abandoned stop())
// the mods are left alone: that call may still be inside one of them. Hooked
// calls run mods' code too: they are closed, and those under way get a moment
// to return before the mods are deleted, or the mods are left alone.
void deleteModsAtExit() {
  if (!beginExit()) return;
  if (!transform::closeHookCalls(std::chrono::milliseconds(kHookCallsPatienceMs))) return;
  if (Agent::instance_ && Agent::instance_->loader_) Agent::instance_->loader_->deleteMods();
}

// What the thread that stops the mods has got to; shared with it, since the
// clean-up call may return while it still runs.
struct StopProgress {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::optional<std::size_t> current;  // index of the mod whose stop() runs
};

// Names the mod whose stop() is still running and the started mods that it
// keeps from stopping (those before it in creation order).
void reportHangingStop(logging::Logger& log, const std::vector<mod::ModLoader::LoadedMod>& mods, std::size_t hung,
                       std::chrono::milliseconds bound) {
  const double seconds = static_cast<double>(bound.count()) / 1000.0;
  log.log(Level::Error, "Stopping mods failed: {}: stop() has not returned after {} s; the game exits without it",
          mod::describeMod(mods[hung]), seconds);
  std::string notStopped;
  for (std::size_t i = hung; i-- > 0;) {
    if (!mods[i].started) continue;
    if (!notStopped.empty()) notStopped += ", ";
    notStopped += mod::describeMod(mods[i]);
  }
  if (!notStopped.empty()) log.log(Level::Error, "Mods not stopped: {}", notStopped);
}

// After a failed start: the mods that were made but never started (the one
// that failed is named on its own line already) and the modules that were
// never opened, so the player knows what is missing.
void warnAboutModsNotStarted(logging::Logger& log, const std::vector<mod::ModLoader::LoadedMod>& mods,
                             std::size_t skipIndex, const std::vector<std::string>& notOpened) {
  std::string missing;
  const auto add = [&missing](const std::string& what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  for (std::size_t i = 0; i < mods.size(); ++i) {
    if (!mods[i].started && i != skipIndex) add(mod::describeMod(mods[i]));
  }
  for (const auto& file : notOpened) add(file);
  if (!missing.empty()) log.log(Level::Warn, "Mods not started: {}", missing);
}

struct DeleteModsBeforeModules {
  ~DeleteModsBeforeModules() { std::atexit(deleteModsAtExit); }
};

}  // namespace

jint startMods() {
  Agent* agent = usableAgent("Start");
  if (agent == nullptr) return kResultFailed;
  logging::Logger& log = *agent->logger_;
  // On every way out: by then every module this call opened is open.
  const DeleteModsBeforeModules deleteModsFirst;
  try {
    log.log(Level::Info, "Loading mods...");
    std::int32_t total = 0;
    // Every declaration is read and resolved before any module opens: a mod
    // whose needs are not met is never opened, and neither is what needs it.
    const mod::LoadPlan plan = mod::planModuleLoad(agent->mods_, runningVersions(*agent));
    for (const auto& [level, text] : plan.messages) log.log(level, "{}", text);
    const auto& ordered = plan.order;
    std::vector<std::string> openOrder;
    for (const auto& module : ordered) openOrder.push_back(textFromPath(module.path.filename()));
    transform::setModuleOpenOrder(std::move(openOrder));
    // The modules after the one being loaded, for the player when loading fails.
    const auto laterModules = [&ordered](std::size_t k) {
      std::vector<std::string> files;
      for (std::size_t j = k + 1; j < ordered.size(); ++j) {
        files.push_back(platform::logSafeFileName(textFromPath(ordered[j].path)));
      }
      return files;
    };
    const std::size_t noMod = static_cast<std::size_t>(-1);
    for (std::size_t k = 0; k < ordered.size(); ++k) {
      const auto& [fileName, path] = ordered[k];
      // A file name may hold a line feed; shown raw it would forge log lines.
      const std::string name = platform::logSafeFileName(fileName);
      log.log(Level::Trace, "Loading mod: {}", name);
      try {
        const auto added = agent->loader_->loadModule(textFromPath(path), agent->context_, false);
        if (CallInFlight::exiting()) return kResultFailed;  // the process is going away around us
        if (added == 0) {
          log.log(Level::Warn, "Module {} registers no mods: was the registration macro used?",
                  platform::logSafeFileName(textFromPath(path)));
        }
        total += static_cast<std::int32_t>(added);
      } catch (const mod::ModuleOpenError& e) {
        // The loader's reason names the file too.
        log.log(Level::Error, "Could not open mod module {}: {}", name,
                platform::logSafeFileName(mod::withDemangledSymbol(e.reason())));
        warnAboutModsNotStarted(log, agent->loader_->mods, noMod, laterModules(k));
        return kResultFailed;
      } catch (...) {
        log.log(Level::Error, "Loading mod module {} failed: {}", name, mod::currentExceptionText());
        warnAboutModsNotStarted(log, agent->loader_->mods, noMod, laterModules(k));
        return kResultFailed;
      }
    }
    warnAboutSharedNames(log, agent->loader_->mods);
    log.log(Level::Info, "Mods loaded: {}, Starting", total);
    agent->loader_->startAll();
    return kResultOk;
  } catch (...) {
    log.log(Level::Error, "Starting mods failed: {}", mod::currentExceptionText());
  }
  try {
    // The mod that failed is the first one not started; it has its own line.
    const auto& mods = agent->loader_->mods;
    std::size_t failed = 0;
    while (failed < mods.size() && mods[failed].started) ++failed;
    warnAboutModsNotStarted(log, mods, failed, {});
  } catch (...) {
    // Out of memory while naming them: the failure itself is logged.
  }
  return kResultFailed;
}

void cleanUpMods(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  Agent* agent = usableAgent("Clean-up");
  if (agent == nullptr) return;
  logging::Logger& log = *agent->logger_;
  try {
    log.log(Level::Info, "Clearing up...");
    mod::ModLoader& loader = *agent->loader_;
    auto progress = std::make_shared<StopProgress>();
    auto stopEach = [progress, &loader] {
      {
        // Counted as a call in flight: the mods are not deleted at exit under
        // it. The count drops before `done` is set, so an exit that follows
        // the clean-up call's return finds no call in flight.
        const CallInFlight call;
        // Logs each mod that fails to stop and goes on with the others.
        loader.stopAll([&progress](std::size_t i) {
          std::lock_guard lock(progress->mutex);
          progress->current = i;
          return true;
        });
      }
      std::lock_guard lock(progress->mutex);
      progress->done = true;
      progress->changed.notify_all();
    };
    try {
      std::thread(stopEach).detach();
    } catch (const std::system_error&) {
      stopEach();  // no thread to be had: stop them here, unbounded
    }
    std::unique_lock lock(progress->mutex);
    if (progress->changed.wait_until(lock, deadline, [&] { return progress->done; })) {
      log.log(Level::Info, "Mods stopped");
    } else if (progress->current) {
      reportHangingStop(log, loader.mods, *progress->current, bound);
    } else {
      log.log(Level::Error, "Stopping mods failed: the mods did not stop within {} s",
              static_cast<double>(bound.count()) / 1000.0);
    }
  } catch (const std::exception& e) {
    log.log(Level::Error, "Stopping mods failed: {}", e.what());
  } catch (...) {
    log.log(Level::Error, "Stopping mods failed: unknown error");
  }
}

}  // namespace mg::Agent
