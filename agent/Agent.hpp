#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <jni.h>
#include <jvmti.h>

#include "marrowgate/Export.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/mod/Context.hpp"

namespace mg::mod {
class ModLoader;
}

namespace mg::Agent {

using ArgumentMap = std::unordered_map<std::string, std::string>;

// The one agent of the process: the game's directories, the modules to load,
// the JVM handles, the mod loader and the agent's logger.
class MG_API Agent {
 public:
  explicit Agent(ArgumentMap args);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Builds the agent on the first call; later calls return it unchanged.
  static Agent& getInstance(const ArgumentMap& args);
  // The agent built earlier; throws when there is none.
  static Agent& instance();

  // Module file name -> absolute path of every ".mgmod" entry in a directory.
  std::unordered_map<std::string, std::filesystem::path> findMods(const std::string& modsDirectory);

  static void JNICALL vmInit(jvmtiEnv* jvmti, JNIEnv* env, jthread thread);
  static void JNICALL vmDeath(jvmtiEnv* jvmti, JNIEnv* env);

  // Modules the start call loads: file name -> absolute path.
  std::unordered_map<std::string, std::filesystem::path> mods_;
  jvmtiEnv* jvmti_ = nullptr;
  JavaVM* jvm_ = nullptr;
  JNIEnv* env_ = nullptr;
  // Created empty before anything else the constructor does.
  std::unique_ptr<mod::ModLoader> loader_;
  mod::Context context_;
  std::shared_ptr<logging::Logger> logger_;
  // The game's --version, when it gave one: what mods' needs on `game` meet.
  std::optional<std::string> gameVersion;

  // Process-wide on Linux: a module built against this declaration shares them.
  // Never destroyed: a call still running while the process exits (a slow
  // factory, a stop() that never returns) keeps using the agent, its loader
  // and its mods.
  static Agent* instance_;
  static std::once_flag initFlag_;
};

inline constinit Agent* Agent::instance_ = nullptr;
inline std::once_flag Agent::initFlag_;

}  // namespace mg::Agent
