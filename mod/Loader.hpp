#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/mod/Base.hpp"
#include "marrowgate/mod/Context.hpp"
#include "mod/ModuleOpenError.hpp"

namespace mg::mod {

// Turns module files into mod objects and drives them: start in creation
// order, stop in reverse. Only mods whose start() returned are ever stopped:
// a mod that saves its state in stop() must not save over it unstarted.
class ModLoader {
 public:
  struct LoadedMod {
    std::string name;
    std::string version;
    std::unique_ptr<Base> object;
    void* library = nullptr;  // not owned; closed through `libraries`
    // Path of the module file, to name it in messages; one copy shared by
    // every mod of the module.
    std::shared_ptr<const std::string> module;
    bool started = false;  // start() returned
  };

  ModLoader() = default;
  // Deletes the mods in creation order without stopping them; closes no module.
  ~ModLoader();
  ModLoader(const ModLoader&) = delete;
  ModLoader& operator=(const ModLoader&) = delete;

  // Opens a module and creates one object per record it registers; returns
  // their number. Throws ModuleOpenError ("dlopen failed: ") when the module
  // cannot be opened. Whatever goes wrong while a mod is made (its factory,
  // name() or version() throws anything at all, or the factory returns no
  // object) is thrown as std::runtime_error: the mod's name when it has
  // answered, then the reason. The mods made before it stay; the module's
  // later records get no object.
  std::uint64_t loadModule(const std::string& path, const Context& context, bool global);
  // Where the loader's own lines go: its owner's logger. Without one (the
  // logger could not be set up) they go to standard error, so the user still
  // learns what happens.
  void setLogger(std::shared_ptr<logging::Logger> logger);

  // Logs "Starting <name>, Version: <version>" and starts each mod, in
  // creation order. A mod that fails ends the run with a
  // std::runtime_error naming the mod and its module, followed by its reason;
  // the mods after it are not started.
  void startAll();
  // Stops every started mod, last first. A stop() that throws is logged at
  // Error with the mod and its module, and the others still stop.
  // `beforeEach`, when given, is told the index of each mod before its stop()
  // and may end the run early by answering false.
  void stopAll(const std::function<bool(std::size_t)>& beforeEach = {});

  // Asked after every factory, start() and stop() returns: true means the
  // process is exiting and the loader touches nothing more.
  void setExitCheck(bool (*check)() noexcept);
  bool exiting() const noexcept { return exiting_ != nullptr && exiting_(); }
  // Stops and deletes every mod, then closes every module.
  void unloadAll();
  // Deletes the mods in creation order without stopping them; the modules
  // stay open.
  void deleteMods();

  std::vector<void*> libraries;
  std::vector<LoadedMod> mods;

 private:
  void report(logging::Level level, const std::string& text) const;

  std::shared_ptr<logging::Logger> logger_;
  bool (*exiting_)() noexcept = nullptr;
};

// "<name> (<module file>)", how failure messages name a mod.
std::string describeMod(const ModLoader::LoadedMod& mod);

}  // namespace mg::mod
