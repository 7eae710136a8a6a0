// The only place that knows the JNI calling convention: the five exported
// entry points (the Java agent class binds the three with its own class in
// their names; the two short names stay exported for hosts that bind them).
// No C++ exception leaves them.
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>

#include <jni.h>

#include "agent/Agent.hpp"
#include "agent/ArgumentMap.hpp"
#include "agent/Attach.hpp"
#include "agent/CallInFlight.hpp"
#include "agent/Results.hpp"
#include "agent/StartCleanup.hpp"
#include "logging/AsyncWorker.hpp"
#include "logging/LoggerProvider.hpp"
#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/Provider.hpp"
#include "platform/PathText.hpp"

using mg::Agent::kResultFailed;

namespace {

// Before the logger exists the only place to report to is standard error.
jint reportInitFailure(const char* what) {
  std::cerr << "[MarrowgateCore] Agent initialization failed: " << what << std::endl;
  return kResultFailed;
}

// The Java side prints its summary of a failure right after the call returns;
// the logged reason it points to must be on screen and in the file first.
// Bounded: a stuck sink must not hold the game's start.
jint afterLogWritten(jint result) {
  if (result != mg::Agent::kResultOk) {
    mg::logging::AsyncWorker::flushProcessWide(std::chrono::seconds(2));
  }
  return result;
}

// A compile-time copy, so the library exports no symbol for the constant.
constexpr std::string_view kLoggerName = mg::logging::kLoaderLoggerName;

// The Java side says "see the log" after a failed start without knowing
// which file; the player is told here.
jint pointToTheLogFile(jint result) {
  if (result == mg::Agent::kResultOk) return result;
  try {
    const std::string file = mg::logging::coreProvider().currentLogFileOf(kLoggerName);
    if (!file.empty()) std::cerr << "[Marrowgate] The reason is in the log file " << file << std::endl;
  } catch (...) {
    // Out of memory: the console has the reason too.
  }
  return result;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_nativeAgentInit(JNIEnv* env, jclass, jobjectArray array, jobject) {
  const mg::Agent::CallInFlight call;
  if (call.exiting()) return kResultFailed;
  try {
    mg::Agent::Agent* agent = nullptr;
    {
      const mg::Agent::ArgumentMap args = mg::Agent::readArgumentMap(env, array);
      try {
        agent = &mg::Agent::Agent::getInstance(args);
      } catch (const std::filesystem::filesystem_error& e) {
        // Say which directory and what the system said, without the library's decoration.
        if (e.path1().empty()) return reportInitFailure(e.what());
        std::cerr << "[MarrowgateCore] Agent initialization failed: cannot read '" << mg::textFromPath(e.path1())
                  << "': " << e.code().message() << std::endl;
        return kResultFailed;
      }
    }
    return afterLogWritten(mg::Agent::setUpLoggerAndAttach(*agent, env, mg::Agent::readArgumentList(env, array)));
  } catch (const std::exception& e) {
    return reportInitFailure(e.what());
  } catch (...) {
    return reportInitFailure("unknown error");
  }
}

JNIEXPORT jint JNICALL Java_kestrune_MarrowgateAgent_nativeAgentInit(JNIEnv* env, jclass self, jobject ignored,
                                                                     jobjectArray array) {
  return Java_nativeAgentInit(env, self, array, ignored);
}

JNIEXPORT jint JNICALL Java_nativeAgentStart(JNIEnv*, jclass) {
  const mg::Agent::CallInFlight call;
  if (call.exiting()) return kResultFailed;
  try {
    return pointToTheLogFile(afterLogWritten(mg::Agent::startMods()));
  } catch (...) {
    return kResultFailed;
  }
}

JNIEXPORT jint JNICALL Java_kestrune_MarrowgateAgent_nativeAgentStart(JNIEnv* env, jclass self) {
  return Java_nativeAgentStart(env, self);
}

JNIEXPORT void JNICALL Java_kestrune_MarrowgateAgent_nativeCleanup(JNIEnv*, jclass) {
  const mg::Agent::CallInFlight call;
  if (call.exiting()) return;
  try {
    mg::Agent::cleanUpMods();
  } catch (...) {
    // Nothing may reach the JVM; cleanUpMods already reported what it could.
  }
}

}  // extern "C"
