#include "mod/Loader.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include "marrowgate/format.hpp"
#include "marrowgate/logging/Level.hpp"
#include "mod/ExceptionText.hpp"
#include "mod/LoadLibrary.hpp"
#include "mod/Registry.hpp"
#include "platform/LogSafeFileName.hpp"

namespace mg::mod {

namespace {

// Mods made while the process exits: held from a global, so that they stay
// reachable (a leak checker sees them in use) and are never destroyed.
void keepForever(std::unique_ptr<Base> object) noexcept {
  try {
    static auto* const kept = new std::vector<std::unique_ptr<Base>>();
    kept->push_back(std::move(object));
  } catch (...) {
    static_cast<void>(object.release());  // out of memory at exit: leave it
  }
}

}  // namespace

std::string describeMod(const ModLoader::LoadedMod& mod) {
  return mg::format("{} ({})", mod.name, platform::logSafeFileName(mod.module ? *mod.module : std::string()));
}

ModLoader::~ModLoader() { deleteMods(); }

void ModLoader::setLogger(std::shared_ptr<logging::Logger> logger) { logger_ = std::move(logger); }

void ModLoader::report(logging::Level level, const std::string& text) const {
  if (logger_) {
    logger_->log(level, "{}", text);
  } else {
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
  }
}

std::uint64_t ModLoader::loadModule(const std::string& path, const Context& context, bool global) {
  void* handle = LoadModLibrary(path, global);
  if (handle == nullptr) throw ModuleOpenError(path, LastModLibraryError());
  libraries.push_back(handle);

  const std::size_t before = Registry::all().size();
  Registry::addFromModule(handle);
  const std::size_t added = Registry::all().size() - before;
  if (added == 0) return 0;

  // Indexes, not references: a factory that loads a module grows the list.
  auto& entries = Registry::mutableAll();
  const auto module = std::make_shared<const std::string>(path);
  for (std::size_t i = entries.size() - added; i < entries.size(); ++i) {
    std::string name;  // once the mod has answered, so that a failure can name it
    try {
      if (!entries[i].factory) throw std::bad_function_call();
      std::unique_ptr<Base> object = entries[i].factory(context);
      if (exiting()) {
        // The process is going away around this call: the mod is left as it
        // is, never deleted (its module's globals may be gone already).
        keepForever(std::move(object));
        return added;
      }
      if (!object) throw std::runtime_error("a mod factory returned no object");
      name = object->name();
      std::string version(object->version());
      entries[i].name = name;
      entries[i].version = version;
      mods.push_back(LoadedMod{name, std::move(version), std::move(object), handle, module});
    } catch (...) {
      // Whatever a mod threw (`throw 42` too) becomes a message its caller can
      // log beside the module's name.
      throw std::runtime_error(name.empty() ? currentExceptionText()
                                            : mg::format("{}: {}", name, currentExceptionText()));
    }
  }
  return added;
}

void ModLoader::startAll() {
  // Indexes: a mod that loads further mods while starting grows the list.
  for (std::size_t i = 0; i < mods.size(); ++i) {
    try {
      Base& object = *mods[i].object;
      std::string name(object.name());
      std::string version(object.version());
      report(logging::Level::Info, mg::format("Starting {}, Version: {}", name, version));
      object.start();
      if (exiting()) return;
    } catch (...) {
      throw std::runtime_error(mg::format("{}: {}", describeMod(mods[i]), currentExceptionText()));
    }
    mods[i].started = true;
  }
}

void ModLoader::setExitCheck(bool (*check)() noexcept) { exiting_ = check; }

void ModLoader::stopAll(const std::function<bool(std::size_t)>& beforeEach) {
  for (std::size_t i = mods.size(); i-- > 0;) {
    if (!mods[i].started) continue;
    if (exiting() || (beforeEach && !beforeEach(i))) return;
    try {
      mods[i].object->stop();
    } catch (...) {
      report(logging::Level::Error,
             mg::format("Stopping mods failed: {}: {}", describeMod(mods[i]), currentExceptionText()));
    }
  }
}

void ModLoader::unloadAll() {
  stopAll();
  deleteMods();
  for (void* handle : libraries) {
    if (handle != nullptr) CloseModLibrary(handle);
  }
  libraries.clear();
}

void ModLoader::deleteMods() {
  // Creation order is part of the contract; clear() leaves it to the library.
  for (auto& mod : mods) mod.object.reset();
  mods.clear();
}

}  // namespace mg::mod
