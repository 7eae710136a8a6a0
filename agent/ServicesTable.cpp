#include "agent/ServicesTable.hpp"

#include "LoaderBuildVersion.hpp"

#include <utility>
#include <vector>

#include "agent/ArgumentMap.hpp"
#include "agent/InterfaceServices.hpp"
#include "marrowgate/Services.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "transform/ModHooks.hpp"

namespace mg::Agent {
namespace {

Services* g_table = nullptr;

// What the table points at; never freed, mods may read it until the end.
struct Published {
  std::vector<std::string> arguments;
  std::vector<const char*> argumentPointers;
  std::string version;
  bool hasVersion = false;
};

// Every Published ever made, each kept for the rest of the process (a mod may
// still read the arguments of an earlier init); held from a global so that a
// leak checker sees them as in use.
std::vector<Published*>& allPublished() {
  static auto* const all = new std::vector<Published*>();
  return *all;
}

}  // namespace

void bindServicesTable(void* symbol) {
  g_table = static_cast<Services*>(symbol);
  if (g_table == nullptr) return;
  g_table->size = sizeof(Services);
  g_table->addClassHook = &transform::addClassHook;
  g_table->addMethodHook = &transform::addMethodHook;
  g_table->addBehaviourHook = &transform::addBehaviourHook;
  g_table->loaderVersion = Version{MG_VERSION_MAJOR, MG_VERSION_MINOR, MG_VERSION_PATCH};
  g_table->publishInterface = &publishInterface;
  g_table->findInterface = &findInterface;
  g_table->version = kServicesVersion;
}

void completeServicesTable(JavaVM* vm, std::vector<std::string> gameArguments) {
  if (g_table == nullptr) return;
  auto* published = new Published{std::move(gameArguments), {}, {}, false};
  allPublished().push_back(published);
  for (const std::string& argument : published->arguments) published->argumentPointers.push_back(argument.c_str());
  // The first value of a repeated name wins, as in the argument map.
  for (std::size_t i = 0; i + 1 < published->arguments.size(); ++i) {
    if (published->arguments[i] == "--version") {
      published->version = published->arguments[i + 1];
      published->hasVersion = true;
      break;
    }
  }
  g_table->javaVm = vm;
  g_table->gameArguments = published->argumentPointers.data();
  g_table->gameArgumentCount = published->argumentPointers.size();
  g_table->gameVersion = published->hasVersion ? published->version.c_str() : nullptr;
  try {
    g_table->loggingProvider = &logging::LoggerManager::instance().provider();
  } catch (const std::exception&) {
    g_table->loggingProvider = nullptr;  // mods are told logging is not set up
  }
}

}  // namespace mg::Agent
