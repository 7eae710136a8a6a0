/*
 * Reads the game's command-line arguments and its version from the loader's services table. Each
 * call looks the table up again and returns a failure with a reason when the table or the field is
 * missing.
 */
#include "marrowgate/Game.hpp"

#include "marrowgate/Services.hpp"

namespace mg::game {

Result<std::vector<std::string_view>> arguments() {
  const Services* table = detail::findServices();
  if (table == nullptr) return Result<std::vector<std::string_view>>::fail(detail::missingServicesReason());
  // A null array with a count of zero is not an error: it yields an empty list.
  if (table->gameArguments == nullptr && table->gameArgumentCount != 0) {
    return Result<std::vector<std::string_view>>::fail("the loader has not received the game's arguments yet");
  }
  std::vector<std::string_view> args;
  args.reserve(table->gameArgumentCount);
  // Each element views a C string held by the table; the text is not copied.
  for (std::size_t i = 0; i < table->gameArgumentCount; ++i) args.emplace_back(table->gameArguments[i]);
  return Result<std::vector<std::string_view>>::ok(std::move(args));
}

Result<std::string_view> version() {
  const Services* table = detail::findServices();
  if (table == nullptr) return Result<std::string_view>::fail(detail::missingServicesReason());
  if (table->gameVersion == nullptr) return Result<std::string_view>::fail("the game was started without --version");
  return Result<std::string_view>::ok(table->gameVersion);
}

}  // namespace mg::game
