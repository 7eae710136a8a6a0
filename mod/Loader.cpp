#include "mod/Loader.hpp"

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <utility>

#include "agent/Agent.hpp"
#include "marrowgate/format.hpp"
#include "marrowgate/logging/Level.hpp"
#include "mod/LoadLibrary.hpp"
#include "mod/Registry.hpp"

namespace mg::mod {

ModLoader::~ModLoader() { deleteMods_(); }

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
  for (std::size_t i = entries.size() - added; i < entries.size(); ++i) {
    if (!entries[i].factory) throw std::bad_function_call();
    std::unique_ptr<Base> object = entries[i].factory(context);
    if (!object) {
      throw std::runtime_error(std::format("A mod factory in {} returned no object", path));
    }
    std::string name(object->name());
    std::string version(object->version());
    entries[i].name = name;
    entries[i].version = version;
    mods.push_back(LoadedMod{std::move(name), std::move(version), std::move(object), handle});
  }
  return added;
}

void ModLoader::startAll() {
  auto& agent = Agent::Agent::instance();
  // Indexes: a mod that loads further mods while starting grows the list.
  for (std::size_t i = 0; i < mods.size(); ++i) {
    Base& object = *mods[i].object;
    std::string name(object.name());
    std::string version(object.version());
    if (agent.logger_) {
      agent.logger_->log(logging::Level::Info, "Starting {}, Version: {}", name, version);
    } else {
      // The logger set-up failed at init; the user still learns what runs.
      std::fputs(std::format("Starting {}, Version: {}\n", name, version).c_str(), stderr);
      std::fflush(stderr);
    }
    object.start();
  }
}

void ModLoader::stopAll() {
  for (std::size_t i = mods.size(); i-- > 0;) {
    mods[i].object->stop();
  }
}

void ModLoader::unloadAll() {
  stopAll();
  deleteMods_();
  for (void* handle : libraries) {
    if (handle != nullptr) CloseModLibrary(handle);
  }
  libraries.clear();
}

void ModLoader::deleteMods_() {
  // Creation order is part of the contract; clear() leaves it to the library.
  for (auto& mod : mods) mod.object.reset();
  mods.clear();
}

}  // namespace mg::mod
