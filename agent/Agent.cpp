#include "agent/Agent.hpp"

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "agent/CallInFlight.hpp"
#include "agent/ServicesTable.hpp"
#include "marrowgate/Services.hpp"
#include "mod/LoadLibrary.hpp"
#include "mod/Loader.hpp"
#include "platform/PathText.hpp"

namespace mg::Agent {
namespace fs = std::filesystem;

namespace {
constexpr const char* kApiLibraryName = "MarrowgateApi.mgmod";
constexpr const char* kAgentLibraryName = "Marrowgate.mgmod";
constexpr const char* kModExtension = ".mgmod";

void markExiting() { beginExit(); }
}  // namespace

Agent::Agent(ArgumentMap args) : loader_(std::make_unique<mod::ModLoader>()) {
  loader_->setExitCheck(&CallInFlight::exiting);
  const fs::path workingDir = fs::current_path();
  args.try_emplace("gameDir", textFromPath(workingDir));

  const fs::path gameDir = pathFromText(args.at("gameDir"));
  const fs::path dataDir = gameDir / "data";
  const fs::path logsDir = gameDir / "logs";
  const fs::path modsDir = gameDir / "mods";
  context_ = mod::Context{gameDir, dataDir, logsDir};

  auto found = findMods(textFromPath(modsDir));
  auto api = found.find(kApiLibraryName);
  if (api == found.end()) {
    std::cerr << "FATAL: Could not locate API: mod loader is not loaded" << std::endl;
    return;
  }

  // Opened globally before any mod module, so that every module opened later
  // binds to the agent's process-wide objects. The handle is never closed.
  const std::string apiPath = textFromPath(api->second);
  if (void* apiLibrary = mod::LoadModLibrary(apiPath, true); apiLibrary == nullptr) {
    std::cerr << "Marrowgate: could not open the API library '" << apiPath << "': " << mod::LastModLibraryError()
              << std::endl;
  } else {
    // Filled before any mod module is opened: mods find the loader's services there.
    bindServicesTable(mod::LoadModSymbol(apiLibrary, kServicesSymbol));
  }
  found.erase(kApiLibraryName);
  found.erase(kAgentLibraryName);
  mods_ = std::move(found);
}

// Out of line: ModLoader is complete only here.
Agent::~Agent() = default;

Agent& Agent::getInstance(const ArgumentMap& args) {
  // A construction that throws must leave the flag unset so that a later call
  // can try again, but an exception leaving std::call_once is not handled by
  // every threads runtime (some keep the flag locked for good). So attempts
  // are serialised here, and the flag only records the successful one.
  static std::mutex buildMutex;
  std::lock_guard lock(buildMutex);
  if (!instance_) {
    auto built = std::make_unique<Agent>(args);
    std::call_once(initFlag_, [&built] {
      instance_ = built.release();
      // Runs before the library's own exit-time destructors: from then on a
      // call that returns from a mod does nothing more.
      std::atexit(markExiting);
    });
  }
  return *instance_;
}

Agent& Agent::instance() {
  if (!instance_) {
    throw std::runtime_error("Agent not initialized \xE2\x80\x94 call getInstance(args) first.");
  }
  return *instance_;
}

std::unordered_map<std::string, fs::path> Agent::findMods(const std::string& modsDirectory) {
  std::unordered_map<std::string, fs::path> result;
  for (const fs::directory_entry& entry : fs::directory_iterator(pathFromText(modsDirectory))) {
    const fs::path& p = entry.path();
    if (p.extension() != fs::path(kModExtension)) continue;
    result.try_emplace(textFromPath(p.filename()), fs::absolute(p));
  }
  return result;
}

void JNICALL Agent::vmInit(jvmtiEnv*, JNIEnv*, jthread) {}

void JNICALL Agent::vmDeath(jvmtiEnv*, JNIEnv*) {}

}  // namespace mg::Agent
