// Calls into the game and changes it: reads a Java system property through
// JNI, runs C++ at the entry of the game's Minecraft.run(), changes the text
// of a message in the game's class, and changes what four of its methods do:
// a return value, an argument, a method cancelled, and a call inside a method
// that goes to the mod instead.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "marrowgate/classfile/Edits.hpp"
#include "marrowgate/jvm/Hooks.hpp"
#include "marrowgate/jvm/Jvm.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

using mg::logging::Level;

namespace {

constexpr std::string_view kMinecraft = "net/minecraft/client/Minecraft";

// Text of a java.lang.String (null gives "null"); clears a pending exception.
std::string textOf(JNIEnv* env, jobject object) {
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return "<exception>";
  }
  if (object == nullptr) return "null";
  jclass objectClass = env->FindClass("java/lang/Object");
  jmethodID toString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(env->CallObjectMethod(object, toString));
  env->DeleteLocalRef(objectClass);
  if (env->ExceptionCheck() || text == nullptr) {
    env->ExceptionClear();
    return "<exception>";
  }
  const char* chars = env->GetStringUTFChars(text, nullptr);
  std::string result = chars != nullptr ? chars : "";
  if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return result;
}

std::string systemProperty(JNIEnv* env, const char* name) {
  jclass system = env->FindClass("java/lang/System");
  if (system == nullptr) return textOf(env, nullptr);
  jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring key = env->NewStringUTF(name);
  jobject value = env->CallStaticObjectMethod(system, getProperty, key);
  std::string text = textOf(env, value);
  env->DeleteLocalRef(key);
  env->DeleteLocalRef(system);
  if (value != nullptr) env->DeleteLocalRef(value);
  return text;
}

// Outside a game (a test harness, say) there is no loader to log through nor
// a game to change: the mod then says so and does nothing.
std::shared_ptr<mg::logging::Logger> gameLogger() {
  try {
    return mg::logging::LoggerManager::instance().provider().createShared("GameHooksMod",
                                                                          mg::logging::kLoaderLoggerName, Level::Info);
  } catch (const std::exception& e) {
    std::cerr << "GameHooksMod: not in a game (" << e.what() << "); doing nothing" << std::endl;
    return nullptr;
  }
}

class GameHooksMod final : public mg::mod::Base {
 public:
  explicit GameHooksMod(const mg::mod::Context&) : logger_(gameLogger()) {}

  void start() override {
    if (!logger_) return;
    // Main thread, inside the loader's start call: the JVM knows this thread.
    if (auto env = mg::jvm::env()) {
      logger_->log(Level::Info, "java.version is {}", systemProperty(*env, "java.version"));
    } else {
      logger_->log(Level::Warn, "no JNIEnv: {}", env.error());
    }

    // Runs on the game's thread that calls run(): log and return, never block.
    std::shared_ptr<mg::logging::Logger> logger = logger_;
    auto hooked = mg::jvm::hookMethodEntry(kMinecraft, "run", "()V", [logger](JNIEnv* env, jobject self) {
      jclass minecraft = env->GetObjectClass(self);
      jfieldID gameDir = env->GetFieldID(minecraft, "gameDir", "Ljava/nio/file/Path;");
      jobject dir = gameDir != nullptr ? env->GetObjectField(self, gameDir) : nullptr;
      logger->log(Level::Info, "Minecraft.run entered, game directory {}", textOf(env, dir));
      env->DeleteLocalRef(minecraft);
      if (dir != nullptr) env->DeleteLocalRef(dir);
    });
    if (!hooked) logger_->log(Level::Warn, "Minecraft.run not hooked: {}", hooked.error());

    // "[Game] Client running, game directory " + dir is a string
    // concatenation recipe in the compiled class; its literal part changes.
    auto changed = mg::jvm::hookClass(kMinecraft, [](mg::classfile::ClassFile& cls) {
      auto edit = mg::classfile::replaceInStrings(cls, "Client running, ", "Client running with mods, ");
      if (!edit) throw std::runtime_error(edit.reason());
    });
    if (!changed) logger_->log(Level::Warn, "Minecraft's message not changed: {}", changed.error());

    changeBehaviour();
  }

  void stop() override {}
  std::string_view name() override { return "GameHooksMod"; }
  std::string_view version() override { return "1.0.0"; }

 private:
  // Each hook runs on the game's thread that calls the method.
  void changeBehaviour() {
    using mg::jvm::HookedCall;
    // The value windowTitle() returns.
    check("windowTitle", mg::jvm::hookExit(kMinecraft, "windowTitle", "()Ljava/lang/String;", [](HookedCall& call) {
            call.setResult(call.env()->NewStringUTF("Minecraft (with Marrowgate)"));
          }));
    // The argument viewDistance(int) gets.
    check("viewDistance", mg::jvm::hookEntry(kMinecraft, "viewDistance", "(I)Ljava/lang/String;",
                                             [](HookedCall& call) { call.setArgument(0, call.argument(0).i * 2); }));
    // showSplashScreen() does not run; it returns false.
    check("showSplashScreen", mg::jvm::hookEntry(kMinecraft, "showSplashScreen", "()Z", [](HookedCall& call) {
            call.setResult(static_cast<jboolean>(JNI_FALSE));
          }));
    // playerName()'s call of System.getProperty(String, String) comes here.
    check("playerName",
          mg::jvm::redirectCall(
              kMinecraft, "playerName", "()Ljava/lang/String;",
              {"java/lang/System", "getProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
              [](HookedCall& call) { call.setResult(call.env()->NewStringUTF("Marrowgate")); }));
  }

  void check(std::string_view what, const mg::Status& status) {
    if (!status) logger_->log(Level::Warn, "{} not hooked: {}", what, status.error());
  }

  std::shared_ptr<mg::logging::Logger> logger_;
};

}  // namespace

MG_REGISTER_MOD(GameHooksMod);
