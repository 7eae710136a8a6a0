/*
 * Creates loggers by name on top of console, file or combined sinks and keeps them in two maps
 * under one mutex: loggers_ for the loggers, sinks_ for the sink behind each one, so later loggers
 * can share it. Every create path, the shared ones included, ends in emplaceOrGet_, which returns
 * the logger already registered under a name or records a new one in both maps. Lookups copy what
 * they need under the lock and do the rest after releasing it.
 */
#include "logging/LoggerProvider.hpp"

#include <stdexcept>
#include <utility>

#include "logging/CombinedSink.hpp"
#include "logging/ConsoleSink.hpp"
#include "logging/FileSink.hpp"
#include "logging/LoggerInternal.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace mg::logging {

// Unregisters from the manager first, so the manager stops handing out this provider before its
// maps are destroyed.
LoggerProvider::~LoggerProvider() { LoggerManager::instance().clearProvider(this); }

std::shared_ptr<Logger> LoggerProvider::createConsole(std::string name, Level level) {
  auto sink = std::make_shared<ConsoleSink>();
  return emplaceOrGet_(std::move(name), std::move(sink), level);
}

std::shared_ptr<Logger> LoggerProvider::createFile(std::string name, std::string path, std::size_t maxBytes,
                                                   Level level) {
  // The sink is built before the name is checked; if the name already exists, this sink is dropped
  // and the existing logger returned.
  auto sink = std::make_shared<FileSink>(std::move(path), maxBytes);
  return emplaceOrGet_(std::move(name), std::move(sink), level);
}

std::shared_ptr<Logger> LoggerProvider::createCombined(std::string name, std::string path, std::size_t maxBytes,
                                                       Level level) {
  auto console = std::make_shared<ConsoleSink>();
  auto file = std::make_shared<FileSink>(std::move(path), maxBytes);
  auto sink = std::make_shared<CombinedSink>(std::move(console), std::move(file));
  return emplaceOrGet_(std::move(name), std::move(sink), level);
}

std::shared_ptr<Logger> LoggerProvider::emplaceOrGet_(std::string name, std::shared_ptr<Sink> sink, Level level) {
  std::lock_guard lock(mutex_);
  // An existing name wins: its logger comes back with its original sink and level, whatever was
  // passed now.
  if (auto it = loggers_.find(name); it != loggers_.end()) return it->second;
  auto logger = std::make_shared<LoggerInternal>(name, sink, level);
  const auto added = loggers_.emplace(name, logger).first;
  // If recording the sink fails, the logger just added is erased, so both maps keep exactly the
  // same names.
  try {
    sinks_.emplace(std::move(name), std::move(sink));
  } catch (...) {
    loggers_.erase(added);
    throw;
  }
  return logger;
}

std::shared_ptr<Logger> LoggerProvider::createShared(std::string name, std::string_view existingName, Level level) {
  return share_(std::move(name), existingName, level);
}

std::shared_ptr<Logger> LoggerProvider::createSharedAtSameLevelSlot(std::string name, std::string_view existingName) {
  return share_(std::move(name), existingName, std::nullopt);
}

std::shared_ptr<Logger> LoggerProvider::share_(std::string name, std::string_view existingName,
                                               std::optional<Level> level) {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(mutex_);
    // The two maps share their keys, so a sink found here always has a logger under the same name
    // for at().
    if (auto it = sinks_.find(std::string(existingName)); it != sinks_.end()) {
      sink = it->second;
      if (!level) level = loggers_.at(it->first)->level();
    }
  }
  if (!sink) {
    throw std::runtime_error("LoggerProvider::createShared: no logger named '" + std::string(existingName) +
                             "' to share");
  }
  // level is set by now: either passed in, or read from the existing logger when the sink was
  // found.
  return emplaceOrGet_(std::move(name), std::move(sink), *level);
}

std::string LoggerProvider::currentLogFileOf(std::string_view name) const {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(mutex_);
    if (auto it = sinks_.find(std::string(name)); it != sinks_.end()) sink = it->second;
  }
  // A combined sink is unwrapped to its file part; a console-only sink or an unknown name fails
  // both casts and yields an empty string.
  if (auto* combined = dynamic_cast<CombinedSink*>(sink.get())) sink = combined->filePart();
  if (auto* file = dynamic_cast<FileSink*>(sink.get())) return file->currentFile();
  return {};
}

std::shared_ptr<Logger> LoggerProvider::get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (auto it = loggers_.find(std::string(name)); it != loggers_.end()) return it->second;
  // Unlike exists, an unknown name is an error here rather than an empty result.
  throw std::runtime_error("LoggerProvider::get: unknown prefix");
}

bool LoggerProvider::exists(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return loggers_.contains(std::string(name));
}

}  // namespace mg::logging
