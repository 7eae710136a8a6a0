#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Lifecycle.hpp"
#include "agent/Results.hpp"
#include "mod/ExceptionText.hpp"
#include "mod/Loader.hpp"
#include "platform/LogSafeFileName.hpp"
#include "platform/PathText.hpp"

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

// Byte-wise order of the file names, so every machine loads the same modules
// before a failing one.
std::vector<const std::pair<const std::string, std::filesystem::path>*> inLoadOrder(
    const std::unordered_map<std::string, std::filesystem::path>& modules) {
  std::vector<const std::pair<const std::string, std::filesystem::path>*> ordered;
  ordered.reserve(modules.size());
  for (const auto& entry : modules) ordered.push_back(&entry);
  std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return ordered;
}

void warnAboutSharedNames(logging::Logger& log, const std::vector<mod::ModLoader::LoadedMod>& mods) {
  std::map<std::string_view, const mod::ModLoader::LoadedMod*> first;
  for (const auto& mod : mods) {
    auto [it, added] = first.try_emplace(mod.name, &mod);
    if (!added) {
      log.log(Level::Warn, "Two mods are named {}: {} and {}", mod.name,
              platform::logSafeFileName(*it->second->module), platform::logSafeFileName(*mod.module));
    }
  }
}

// Exit handlers and the static destructors of a module run in reverse order of
// registration, and a module registers its destructors when it is opened,
// after the agent's. Deleting the mods from a handler registered after the
// modules were opened lets a mod's destructor still use its module's globals.
void deleteModsAtExit() {
  if (Agent::instance_ && Agent::instance_->loader_) Agent::instance_->loader_->deleteMods();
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
    for (const auto* module : inLoadOrder(agent->mods_)) {
      const auto& [fileName, path] = *module;
      // A file name may hold a line feed; shown raw it would forge log lines.
      const std::string name = platform::logSafeFileName(fileName);
      log.log(Level::Trace, "Loading mod: {}", name);
      try {
        const auto added = agent->loader_->loadModule(textFromPath(path), agent->context_, false);
        if (added == 0) {
          log.log(Level::Warn, "Module {} registers no mods: was the registration macro used?",
                  platform::logSafeFileName(textFromPath(path)));
        }
        total += static_cast<std::int32_t>(added);
      } catch (const mod::ModuleOpenError& e) {
        // The loader's reason names the file too.
        log.log(Level::Error, "Could not open mod module {}: {}", name,
                platform::logSafeFileName(mod::withDemangledSymbol(e.reason())));
        return kResultFailed;
      } catch (...) {
        log.log(Level::Error, "Loading mod module {} failed: {}", name, mod::currentExceptionText());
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
  return kResultFailed;
}

void cleanUpMods() {
  Agent* agent = usableAgent("Clean-up");
  if (agent == nullptr) return;
  logging::Logger& log = *agent->logger_;
  try {
    log.log(Level::Info, "Clearing up...");
    // Logs each mod that fails to stop and goes on with the others.
    agent->loader_->stopAll();
    log.log(Level::Info, "Mods stopped");
  } catch (const std::exception& e) {
    log.log(Level::Error, "Stopping mods failed: {}", e.what());
  } catch (...) {
    log.log(Level::Error, "Stopping mods failed: unknown error");
  }
}

}  // namespace mg::Agent
