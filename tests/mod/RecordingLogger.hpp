#pragma once
#include <memory>
#include <string>
#include <vector>

#include "marrowgate/logging/Logger.hpp"

namespace mg::test {

// A logger that keeps the text of every record it is given.
class RecordingLogger : public logging::Logger {
 public:
  std::string_view prefix() const override { return "Test"; }
  void setLevel(logging::Level level) override { level_ = level; }
  void setMaxBytes(std::uint64_t) override {}
  logging::Level level() const override { return level_; }
  void enqueue(logging::Message&& m) override {
    levels.push_back(m.level);
    lines.push_back(std::move(m.text));
  }

  std::vector<std::string> lines;
  std::vector<logging::Level> levels;  // one per line

 private:
  logging::Level level_ = logging::Level::Info;
};

}  // namespace mg::test
