// A module with a declaration, copied a thousand times by the declaration
// bench: each copy gets its own id and an optional need on an earlier copy
// by rewriting the placeholders below in its bytes (same length, so the
// file stays a valid module).
#include <string_view>

#include "marrowgate/mod/Declare.hpp"
#include "marrowgate/mod/Register.hpp"

MG_DECLARE_MOD("bench-id-0000", "1.0.0",
               MG_NEEDS("game", ">=1.20 <1.22") MG_NEEDS("marrowgate", ">=0.3") MG_OPTIONAL("bench-id-9999", "^1.0"));

namespace {

struct DeclaredMod : mg::mod::Base {
  explicit DeclaredMod(const mg::mod::Context&) {}
  void start() override {}
  void stop() override {}
  std::string_view name() override { return "declared-mod"; }
  std::string_view version() override { return "1.0.0"; }
};

}  // namespace

MG_REGISTER_MOD(DeclaredMod);
