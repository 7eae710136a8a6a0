#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "marrowgate/logging/Provider.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// Creates loggers by name and keeps each for its own whole life. A name is
// created once; later create calls return that logger unchanged.
class LoggerProvider : public Provider {
 public:
  LoggerProvider() = default;
  // Unregisters itself from the manager, so nobody is handed a destroyed provider.
  ~LoggerProvider() override;
  LoggerProvider(const LoggerProvider&) = delete;
  LoggerProvider& operator=(const LoggerProvider&) = delete;

  std::shared_ptr<Logger> createConsole(std::string name, Level level) override;
  std::shared_ptr<Logger> createFile(std::string name, std::string path, std::size_t maxBytes, Level level) override;
  std::shared_ptr<Logger> createCombined(std::string name, std::string path, std::size_t maxBytes,
                                         Level level) override;
  std::shared_ptr<Logger> get(std::string_view name) const override;
  bool exists(std::string_view name) const override;
  std::shared_ptr<Logger> createShared(std::string name, std::string_view existingName, Level level) override;

  // The file the logger `name` writes to now (its file sink's, or the file
  // part of a combined one); empty when it has none or has written nothing.
  std::string currentLogFileOf(std::string_view name) const;

  std::shared_ptr<Logger> emplaceOrGet_(std::string name, std::shared_ptr<Sink> sink, Level level);

 protected:
  std::shared_ptr<Logger> createSharedAtSameLevelSlot(std::string name, std::string_view existingName) override;

 private:
  // The sink of `existingName`, and its logger's level when `level` is empty.
  std::shared_ptr<Logger> share_(std::string name, std::string_view existingName, std::optional<Level> level);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Logger>> loggers_;
  // The sink of each logger in loggers_, for loggers that share it.
  std::unordered_map<std::string, std::shared_ptr<Sink>> sinks_;
};

}  // namespace mg::logging
