#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include "agent/Lifecycle.hpp"
#include "agent/Results.hpp"
#include "mod/Loader.hpp"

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

}  // namespace

jint startMods() {
  Agent* agent = usableAgent("Start");
  if (agent == nullptr) return kResultFailed;
  logging::Logger& log = *agent->logger_;
  try {
    log.log(Level::Info, "Loading mods...");
    std::int32_t total = 0;
    for (const auto& [name, path] : agent->mods_) {
      log.log(Level::Trace, "Loading mod: {}", name);
      try {
        total += static_cast<std::int32_t>(agent->loader_->loadModule(path.string(), agent->context_, false));
      } catch (const mod::ModuleOpenError& e) {
        log.log(Level::Error, "Could not open mod module {}: {}", name, e.reason());
        return kResultFailed;
      } catch (const std::exception& e) {
        log.log(Level::Error, "Loading mod module {} failed: {}", name, e.what());
        return kResultFailed;
      }
    }
    log.log(Level::Info, "Mods loaded: {}, Starting", total);
    agent->loader_->startAll();
    return kResultOk;
  } catch (const std::exception& e) {
    log.log(Level::Error, "Starting mods failed: {}", e.what());
  } catch (...) {
    log.log(Level::Error, "Starting mods failed: unknown error");
  }
  return kResultFailed;
}

void cleanUpMods() {
  Agent* agent = usableAgent("Clean-up");
  if (agent == nullptr) return;
  logging::Logger& log = *agent->logger_;
  try {
    log.log(Level::Info, "Clearing up...");
    agent->loader_->stopAll();
    log.log(Level::Info, "Mods stopped");
  } catch (const std::exception& e) {
    log.log(Level::Error, "Stopping mods failed: {}", e.what());
  } catch (...) {
    log.log(Level::Error, "Stopping mods failed: unknown error");
  }
}

}  // namespace mg::Agent
