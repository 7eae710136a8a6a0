/*
 * Registers a mod whose start() calls a function that is declared but defined nowhere, so the
 * built module carries an unresolved reference.
 */
#include <string_view>

#include "marrowgate/mod/Register.hpp"

void notDefinedAnywhere();

namespace {

class CallsUndefined final : public mg::mod::Base {
 public:
  explicit CallsUndefined(const mg::mod::Context&) {}
  void start() override { notDefinedAnywhere(); }
  void stop() override {}
  std::string_view name() override { return "CallsUndefined"; }
  std::string_view version() override { return "1.0.0"; }
};

}  // namespace

MG_REGISTER_MOD(CallsUndefined);
