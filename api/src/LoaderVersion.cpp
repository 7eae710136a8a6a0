#include "marrowgate/LoaderVersion.hpp"

#include <stdexcept>
#include <string>

#include "marrowgate/Export.hpp"
#include "marrowgate/format.hpp"

namespace mg {

#if !defined(_WIN32)
// Defined by the loader library from 0.2.0 on (api/PublishedLoaderVersion.cpp).
// A weak reference: a module opened by an older loader sees a null address
// here instead of failing to load. Default visibility, or the link would
// resolve the reference to null inside the module.
extern MG_API const Version publishedLoaderVersion __attribute__((weak));
#endif

std::optional<Version> loaderVersion() noexcept {
#if defined(_WIN32)
  return std::nullopt;
#else
  if (&publishedLoaderVersion == nullptr) return std::nullopt;
  return publishedLoaderVersion;
#endif
}

void requireLoaderVersion(Version since, std::string_view what) {
#if defined(_WIN32)
  // A Windows module's LoggerManager holds only a provider of that module's
  // own code, built with this SDK: there is no older loader behind it.
  (void)since;
  (void)what;
#else
  const std::optional<Version> loader = loaderVersion();
  if (loader && *loader >= since) return;
  const std::string found = loader ? mg::format("{}.{}.{}", loader->major, loader->minor, loader->patch)
                                   : std::string("older than 0.2.0");
  throw std::runtime_error(mg::format("{} needs Marrowgate {}.{}.{} or later, but the game's Marrowgate is {}", what,
                                      since.major, since.minor, since.patch, found));
#endif
}

}  // namespace mg
