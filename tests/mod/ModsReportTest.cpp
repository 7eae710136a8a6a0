/*
 * Builds a throwaway game directory of module files, runs reportMods on it with captured output
 * and error streams, and checks the printed listing, load order and exit code. The same directory
 * is reported twice, before and after removing the one mod whose need fails. A third call points
 * at a directory that does not exist.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "mod/report/ModsReport.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Report {
  int exitCode;
  std::string out;
  std::string err;
};

// Captures both streams into strings so each check can match the exact text reportMods wrote.
Report report(const fs::path& game, const mg::mod::RunningVersions& running) {
  std::ostringstream out, err;
  const int code = mg::mod::reportMods(game, running, out, err);
  return {code, out.str(), err.str()};
}

TEST(ModsReport, ListsEveryModuleTheOrderAndWhatWouldNotLoad) {
  mg::test::TempDir game;
  fs::create_directories(game / "mods");
  fs::copy_file(MGFX_PATH_DECLARED_DOORS, game / "mods/a_doors.mgmod");
  fs::copy_file(MGFX_PATH_DECLARED_CORELIB, game / "mods/c_corelib.mgmod");
  fs::copy_file(MGFX_PATH_DECLARED_SHINY, game / "mods/d_shiny.mgmod");
  fs::copy_file(MGFX_PATH_SINGLE_A, game / "mods/0_plain.mgmod");
  fs::copy_file(MGFX_PATH_SINGLE_A, game / "mods/Marrowgate.mgmod");  // the loader's own: no mod

  // Game and java are left unset, which the report prints as unknown. Exit code 1 follows from
  // shiny being refused: it needs corelib ^2.0 and only 1.2.0 is present.
  const Report r = report(game.path(), {std::nullopt, std::nullopt, "0.3.0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // Five files were copied but the count is 4, because Marrowgate.mgmod is left out. The
  // undeclared 0_plain.mgmod loads after both declared mods.
  EXPECT_THAT(r.out, HasSubstr(": 4\n  0_plain.mgmod: no declaration\n"
                               "  a_doors.mgmod: doors 1.0.0; needs corelib >=1.2.0 <2.0.0; may use sounds ^1.0\n"
                               "  c_corelib.mgmod: corelib 1.2.0; needs marrowgate >=0.1\n"
                               "  d_shiny.mgmod: shiny 1.0.0; needs corelib ^2.0\n"
                               "Running in: game unknown, java unknown, marrowgate 0.3.0\n"
                               "Load order:\n  1. corelib 1.2.0 (c_corelib.mgmod)\n  2. doors 1.0.0 (a_doors.mgmod)\n"
                               "  3. 0_plain.mgmod\n"
                               "Not loaded: shiny 1.0.0 (d_shiny.mgmod): needs corelib ^2.0, found 1.2.0\n"
                               "Some mods would not load.\n"));

  fs::remove(game / "mods/d_shiny.mgmod");
  const Report fine = report(game.path(), {"1.21.4", "21", "0.3.0"});
  EXPECT_EQ(fine.exitCode, 0);
  EXPECT_THAT(fine.out, HasSubstr("Running in: game 1.21.4, java 21, marrowgate 0.3.0\n"));
  EXPECT_THAT(fine.out, HasSubstr("Every mod would load.\n"));

  // A game directory whose mods folder cannot be read gives exit code 2 and a message on the error
  // stream rather than a listing.
  const Report missing = report(game / "nowhere", {});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, HasSubstr("marrowgate-mods: cannot read "));
}

}  // namespace
