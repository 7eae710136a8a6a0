#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "marrowgate/LoaderVersion.hpp"
#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Logger.hpp"

namespace mg::logging {

// The loader's own logger: console and the game's log files.
inline constexpr std::string_view kLoaderLoggerName = "Marrowgate";

// Creates loggers by name and finds them again. A name is created once; later
// create calls under the same name return the existing logger unchanged.
// Every operation may be called from any thread.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::shared_ptr<Logger> createConsole(std::string name, Level level) = 0;
  virtual std::shared_ptr<Logger> createFile(std::string name, std::string path, std::size_t maxBytes, Level level) = 0;
  virtual std::shared_ptr<Logger> createCombined(std::string name, std::string path, std::size_t maxBytes,
                                                 Level level) = 0;
  virtual std::shared_ptr<Logger> get(std::string_view name) const = 0;
  virtual bool exists(std::string_view name) const = 0;
  // A logger under `name` that writes where the logger `existingName` writes
  // (its console and files: the one sink, so a file's cap still holds), with
  // its own level. Throws std::runtime_error when `existingName` is unknown.
  // Slots are only ever appended: the ones above keep their places for mods
  // built earlier.
  virtual std::shared_ptr<Logger> createShared(std::string name, std::string_view existingName, Level level) = 0;

  // As createShared, at the level the logger `existingName` has at this
  // moment: a mod's logger made this way follows the level the player chose
  // for the loader (MARROWGATE_LOG_LEVEL). Later changes to either logger's
  // level do not carry over. Needs a loader of 0.2.0 or later: with an older
  // one it throws std::runtime_error saying so, before reaching a slot that
  // the older provider does not have.
  std::shared_ptr<Logger> createSharedAtSameLevel(std::string name, std::string_view existingName) {
    requireLoaderVersion(Version{0, 2, 0}, "Provider::createSharedAtSameLevel");
    return createSharedAtSameLevelSlot(std::move(name), existingName);
  }

 protected:
  // Appended in 0.2.0; reached only through createSharedAtSameLevel.
  virtual std::shared_ptr<Logger> createSharedAtSameLevelSlot(std::string name, std::string_view existingName) = 0;
};

}  // namespace mg::logging
