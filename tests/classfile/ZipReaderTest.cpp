#include "ZipReader.hpp"

#include "CommandFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mg::classfile::tool {
namespace {
using test::JarEntry;
using test::jarOf;

struct Read {
  std::vector<std::string> entries;
  std::vector<std::string> refused;
};

Read readAll(const std::vector<std::uint8_t>& zip) {
  Read read;
  readZipBytes(zip, "t.jar",
               {[](const std::string&) { return true; },
                [&](const std::string& name, std::vector<std::uint8_t>&& bytes) {
                  read.entries.push_back(name + ":" + std::to_string(bytes.size()));
                },
                [&](const std::string& why) { read.refused.push_back(why); }});
  return read;
}

TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
  const std::vector<std::uint8_t> bytes(5000, 'a');
  const auto read = readAll(jarOf({{"s.class", bytes}, {"d.class", bytes, true}}));
  EXPECT_EQ(read.entries, (std::vector<std::string>{"s.class:5000", "d.class:5000"}));
  EXPECT_TRUE(read.refused.empty());
}

// A few hundred bytes of deflate may declare or expand to gigabytes: the
// declared size is never allocated, and what inflates is capped. The entries
// after a refused one are still read.
TEST(ZipReader, RefusesAnEntryThatWouldInflatePastTheCapAndGoesOn) {
  const std::vector<std::uint8_t> small(1024, 'a');
  const std::vector<std::uint8_t> huge(kMaxZipEntryBytes + 1, 0);
  const auto read = readAll(
      jarOf({{"lies.class", small, true, 0xFFFFFFFFu}, {"bomb.class", huge, true}, {"after.class", small, true}}));
  EXPECT_EQ(read.entries, (std::vector<std::string>{"after.class:1024"}));
  ASSERT_EQ(read.refused.size(), 2u);
  EXPECT_EQ(read.refused[0], "t.jar!lies.class: declares 4294967295 bytes but inflates to 1024");
  EXPECT_EQ(read.refused[1], "t.jar!bomb.class: inflates past 64 MiB, the most an entry may hold here");
}

}  // namespace
}  // namespace mg::classfile::tool
