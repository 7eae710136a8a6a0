#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "logging/FileSink.hpp"
#include "logging/LogLine.hpp"
#include "marrowgate/format.hpp"
#include "tests/logging/LoggingTestSupport.hpp"
#include "tests/support/TempDir.hpp"

namespace mg::logging {
namespace {

namespace fs = std::filesystem;
using test::localTime;
using test::readFile;

const TimePoint kDay1 = localTime(2025, 1, 31, 12, 0, 0);

// A 40-byte line: 19 time characters, "[t]", "INFO" and a 10-character text.
Message line40(int n, TimePoint time = kDay1) {
  Message m = test::message(std::format("line {:05}", n), time);
  EXPECT_EQ(formatLogLine(m).size(), 40u);
  return m;
}

class FileSinkTest : public ::testing::Test {
 protected:
  std::string fileOf(const char* date, int index) const {
    return FileSink::filenameFor(base_, date, index);
  }

  test::TempDir dir_;
  std::string base_ = (dir_.path() / "logs" / "app").string();
};

TEST_F(FileSinkTest, NamesFilesByBaseDateAndIndex) {
  EXPECT_EQ(FileSink::filenameFor("logs/Marrowgate", "2025-01-31", 3), "logs/Marrowgate_2025-01-31_3.log");
  EXPECT_EQ(FileSink::dateOf(localTime(2025, 1, 31, 23, 59, 59)), "2025-01-31");
}

TEST_F(FileSinkTest, CreatesMissingParentDirectoriesAndNoFile) {
  const fs::path nested = dir_.path() / "a" / "b" / "c";
  FileSink sink((nested / "app").string(), 100);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(fs::is_empty(nested));
}

TEST_F(FileSinkTest, CapZeroNeverStartsASecondFile) {
  FileSink sink(base_, 0);
  for (int i = 0; i < 30; ++i) sink.write(line40(i));
  EXPECT_EQ(fs::file_size(fileOf("2025-01-31", 1)), 30u * 40u);
  EXPECT_FALSE(fs::exists(fileOf("2025-01-31", 2)));
}

TEST_F(FileSinkTest, StartsNewFileOnceCapReached) {
  FileSink sink(base_, 100);
  for (int i = 1; i <= 4; ++i) sink.write(line40(i));
  const std::string first = readFile(fileOf("2025-01-31", 1));
  EXPECT_EQ(first.size(), 120u);
  EXPECT_NE(first.find("line 00003\n"), std::string::npos);
  EXPECT_EQ(readFile(fileOf("2025-01-31", 2)), formatLogLine(line40(4)));
}

TEST_F(FileSinkTest, AppendsOnceToOversizedExistingFileThenMovesOn) {
  fs::create_directories(dir_.path() / "logs");
  const std::string old(150, 'x');
  test::writeFile(fileOf("2025-01-31", 1), old);

  FileSink sink(base_, 100);
  sink.write(line40(1));
  sink.write(line40(2));
  EXPECT_EQ(readFile(fileOf("2025-01-31", 1)), old + formatLogLine(line40(1)));
  EXPECT_EQ(readFile(fileOf("2025-01-31", 2)), formatLogLine(line40(2)));
}

TEST_F(FileSinkTest, DateChangeRestartsAtIndexOneForwardAndBack) {
  FileSink sink(base_, 100);
  const Message lateDay1 = line40(1, localTime(2025, 1, 31, 23, 59, 59));
  const Message midnightDay2 = line40(2, localTime(2025, 2, 1, 0, 0, 0));
  const Message backToDay1 = line40(3, localTime(2025, 1, 31, 8, 0, 0));
  sink.write(lateDay1);
  sink.write(midnightDay2);
  sink.write(backToDay1);
  EXPECT_EQ(readFile(fileOf("2025-01-31", 1)), formatLogLine(lateDay1) + formatLogLine(backToDay1));
  EXPECT_EQ(readFile(fileOf("2025-02-01", 1)), formatLogLine(midnightDay2));
  EXPECT_FALSE(fs::exists(fileOf("2025-01-31", 2)));
}

TEST_F(FileSinkTest, UnopenableFileThrowsThenRetrySucceeds) {
  const std::string name = fileOf("2025-01-31", 1);
  fs::create_directories(name);  // a directory where the log file must go

  FileSink sink(base_, 100);
  try {
    sink.write(line40(1));
    FAIL() << "write to an unopenable file succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "FileSink: cannot open '" + name + "'");
  }

  fs::remove(name);
  sink.write(line40(2));
  EXPECT_EQ(readFile(name), formatLogLine(line40(2)));
}

}  // namespace
}  // namespace mg::logging
