#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "marrowgate/mod/Base.hpp"
#include "marrowgate/mod/Context.hpp"
#include "mod/ModuleOpenError.hpp"

namespace mg::mod {

// Turns module files into mod objects and drives them: start in creation
// order, stop in reverse. The loader catches nothing: a mod's exception leaves
// the operation that called it.
class ModLoader {
 public:
  struct LoadedMod {
    std::string name;
    std::string version;
    std::unique_ptr<Base> object;
    void* library = nullptr;  // not owned; closed through `libraries`
  };

  ModLoader() = default;
  // Deletes the mods in creation order without stopping them; closes no module.
  ~ModLoader();
  ModLoader(const ModLoader&) = delete;
  ModLoader& operator=(const ModLoader&) = delete;

  // Opens a module and creates one object per record it registers; returns
  // their number. Throws ModuleOpenError ("dlopen failed: ") when the module
  // cannot be opened, and std::runtime_error when a factory returns no object.
  std::uint64_t loadModule(const std::string& path, const Context& context, bool global);
  // Logs "Starting <name>, Version: <version>" and starts each mod, in
  // creation order. Needs the agent.
  void startAll();
  void stopAll();
  // Stops and deletes every mod, then closes every module.
  void unloadAll();

  std::vector<void*> libraries;
  std::vector<LoadedMod> mods;

 private:
  void deleteMods_();
};

}  // namespace mg::mod
