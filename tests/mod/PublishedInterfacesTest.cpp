// What the loader answers mods that publish and look up interfaces: each
// row publishes into a fresh set and then asks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mod/PublishedInterfaces.hpp"

namespace {

using mg::mod::PublishedInterfaces;

// Used only for their distinct addresses, so a lookup shows which publish it returned.
const int kTableA = 1;
const int kTableB = 2;

struct Publish {
  std::string name;
  std::uint32_t version;
  const void* table;
  std::string holder;
  std::string error;  // empty: published
};

// One row: the publishes to try in order, then one lookup by name and lowest acceptable version.
struct Case {
  const char* what;
  std::vector<Publish> published;
  std::string name;
  std::uint32_t minVersion;
  const void* found;  // null: not found, with `error`
  std::string error = {};
};

TEST(PublishedInterfaces, PublishesOnceAndFindsByNameAndLowestVersion) {
  // One character over the 128 limit; the error quotes only its first 32 characters followed by
  // '...'.
  const std::string longName(129, 'a');
  const Case cases[] = {
      {"found at the version asked for",
       {{"doorlib/doors", 2, &kTableA, "doorlib.mgmod", ""}},
       "doorlib/doors",
       2,
       &kTableA},
      {"found when newer than asked",
       {{"doorlib/doors", 3, &kTableA, "doorlib.mgmod", ""}},
       "doorlib/doors",
       1,
       &kTableA},
      {"too old: names the version, the holder and what was asked",
       {{"doorlib/doors", 1, &kTableA, "doorlib.mgmod", ""}},
       "doorlib/doors",
       2,
       nullptr,
       "interface doorlib/doors is version 1 (published by doorlib.mgmod), version 2 or later is needed"},
      {"not published", {}, "doorlib/doors", 1, nullptr, "no mod has published the interface doorlib/doors"},
      {"a second publish is refused and names the holder; the first stays",
       {{"doorlib/doors", 1, &kTableA, "doorlib.mgmod", ""},
        {"doorlib/doors", 5, &kTableB, "fake.mgmod",
         "interface doorlib/doors is already published by doorlib.mgmod (version 1)"}},
       "doorlib/doors",
       1,
       &kTableA},
      {"names are exact",
       {{"doorlib/doors", 1, &kTableA, "doorlib.mgmod", ""}},
       "doorlib/door",
       1,
       nullptr,
       "no mod has published the interface doorlib/door"},
      {"bad names refused when published and when asked",
       {{"Doorlib/doors", 1, &kTableA, "d.mgmod",
         "an interface name holds only lowercase letters, digits, '-', '_', '.' and '/'"},
        {"", 1, &kTableA, "d.mgmod", "an interface name cannot be empty"},
        {longName, 1, &kTableA, "d.mgmod", "the interface name " + longName.substr(0, 32) + "... is longer than 128"},
        {"a b", 1, &kTableA, "d.mgmod", "an interface name holds only"}},
       "doorlib doors",
       1,
       nullptr,
       "an interface name holds only"},
      {"no table",
       {{"doorlib/doors", 1, nullptr, "d.mgmod", "interface doorlib/doors: no table"}},
       "doorlib/doors",
       0,
       nullptr,
       "no mod has published"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh set per row keeps one row's publishes out of the next.
    PublishedInterfaces interfaces;
    for (const Publish& p : c.published) {
      const std::string error = interfaces.publish(p.name, p.version, p.table, p.holder);
      if (p.error.empty()) {
        EXPECT_EQ(error, "") << p.name;
      } else {
        // rfind at position 0 tests only that the error starts with the expected text, so longer
        // messages still pass.
        EXPECT_EQ(error.rfind(p.error, 0), 0u) << p.name << ": " << error;
      }
    }
    const PublishedInterfaces::Lookup found = interfaces.find(c.name, c.minVersion);
    // In the duplicate row the second publish at version 5 was refused, so the lookup still
    // returns kTableA. In the null-table row the refused publish leaves nothing to find, even at
    // minimum version 0.
    EXPECT_EQ(found.table, c.found);
    if (c.found == nullptr) {
      EXPECT_EQ(found.error.rfind(c.error, 0), 0u) << found.error;
    }
  }
}

}  // namespace
