#include "agent/Attach.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "agent/EarlierCrashes.hpp"
#include "agent/JvmtiCompat.hpp"
#include "agent/LogLevelSetting.hpp"
#include "agent/Results.hpp"
#include "agent/ServicesTable.hpp"
#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "mod/Loader.hpp"
#include "platform/PathText.hpp"
#include "transform/ModHooks.hpp"
#include "transform/class_transformer.hpp"

namespace mg::Agent {
namespace {

using logging::Level;
using logging::LoggerManager;

constexpr std::size_t kAgentLogCap = 512000;
// Log files are "<logs>/Marrowgate_<date>_<n>.log".
constexpr const char* kLogFileBase = "Marrowgate";
// A copy made at compile time: the library keeps no reference to the shared
// constant, which would otherwise become one more symbol it exports.
constexpr std::string_view kLoggerName = logging::kLoaderLoggerName;

// One logger "Marrowgate" writing to the console and to the daily log files.
bool setUpLogger(Agent& agent) {
  try {
    const std::string base = textFromPath(agent.context_.logsDir / kLogFileBase);
    logging::init_marrowgate_logger();
    agent.logger_ =
        LoggerManager::instance().provider().createCombined(std::string(kLoggerName), base, kAgentLogCap, Level::Trace);
    // The name is taken, so this returns the combined logger; it only lowers
    // the level to Info.
    LoggerManager::instance().provider().createConsole(std::string(kLoggerName), Level::Info)->setLevel(Level::Info);
    // A player or mod author may raise (or lower) it for one run.
    const LogLevelSetting setting = parseLogLevelSetting(std::getenv(kLogLevelVariable));
    if (setting.level) agent.logger_->setLevel(*setting.level);
    agent.loader_->setLogger(agent.logger_);
    if (!setting.complaint.empty()) {
      std::fprintf(stderr, "%s\n", setting.complaint.c_str());
      std::fflush(stderr);
    }
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[MarrowgateCore] Logger initialization failed: %s\n", e.what());
    std::fflush(stderr);
    return false;
  }
}

jint attach(Agent& agent, JNIEnv* env) {
  logging::Logger& log = *agent.logger_;
  if (env->GetJavaVM(&agent.jvm_) != JNI_OK) {
    log.log(Level::Error, "Unable to get JavaVM from JNIEnv");
    return kResultNoLogger;
  }
  jint got = agent.jvm_->GetEnv(reinterpret_cast<void**>(&agent.jvmti_), kJvmtiVersion21);
  if (got != JNI_OK || agent.jvmti_ == nullptr) {
    log.log(Level::Error, "Unable to access JVMTI");
    return kResultNoJvmti;
  }
  agent.env_ = env;

  JvmtiCallbacks21 callbacks{};
  callbacks.base.VMInit = &Agent::vmInit;
  callbacks.base.VMDeath = &Agent::vmDeath;
  callbacks.base.ClassFileLoadHook = &ClassTransformer::classFileLoadHook;
  if (agent.jvmti_->SetEventCallbacks(&callbacks.base, static_cast<jint>(sizeof(callbacks))) != JVMTI_ERROR_NONE) {
    log.log(Level::Error, "Unable to set JVMTI callbacks!");
    return kResultNoJvmti;
  }
  // No capabilities are needed: the class-file hook only sees initial loads.
  agent.jvmti_->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_CLASS_FILE_LOAD_HOOK, nullptr);
  agent.jvmti_->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_INIT, nullptr);
  agent.jvmti_->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_DEATH, nullptr);
  return kResultOk;
}

// Mods' hooks get a JVMTI environment of their own (1.2, which Java 17 offers
// too: they work where the loader's own class watching does not).
void publishServices(Agent& agent, JNIEnv* env, std::vector<std::string> gameArguments) {
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) return;
  completeServicesTable(vm, std::move(gameArguments));
  transform::prepareModHooks(vm, agent.logger_);
}

}  // namespace

jint setUpLoggerAndAttach(Agent& agent, JNIEnv* env, std::vector<std::string> gameArguments) {
  if (!setUpLogger(agent)) return kResultNoLogger;
  const jint result = attach(agent, env);
  publishServices(agent, env, std::move(gameArguments));
  if (result != kResultOk) return result;
  agent.logger_->log(Level::Info, "Marrowgate loaded");
  agent.logger_->log(Level::Info, "Logging initialized");
  warnAboutEarlierCrashes(agent.context_.gameDir / "mods", agent.context_.logsDir, *agent.logger_);
  return kResultOk;
}

}  // namespace mg::Agent
