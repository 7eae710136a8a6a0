#include "marrowgate/LoaderVersion.hpp"

#include <stdexcept>
#include <string>

#include "ServicesCheck.hpp"
#include "marrowgate/Export.hpp"
#include "marrowgate/Services.hpp"
#include "marrowgate/format.hpp"

namespace mg {

#if !defined(_WIN32)
// Defined by the loader library from 0.2.0 on (api/PublishedLoaderVersion.cpp).
// A weak reference: a module opened by an older loader sees a null address
// here instead of failing to load. Default visibility, or the link would
// resolve the reference to null inside the module.
extern MG_API const Version publishedLoaderVersion __attribute__((weak));
#endif

namespace {

// The version a Linux loader library exports to mods from 0.2.0 on; a Windows
// loader exports nothing to them.
const Version* versionExportedByLoader() noexcept {
#if defined(_WIN32)
  return nullptr;
#else
  return &publishedLoaderVersion;
#endif
}

// Loaders whose services table predates the version field: 0.2.0 only.
constexpr Version kFirstTablesLoader{0, 2, 0};

}  // namespace

std::optional<Version> loaderVersion() noexcept {
  // The exported version first: it costs no lookup.
  if (const Version* exported = versionExportedByLoader()) return *exported;
  const Services* table = detail::findServices();
  if (table != nullptr && detail::holdsLoaderVersion(*table)) return table->loaderVersion;
  if (table != nullptr) return kFirstTablesLoader;
  return std::nullopt;
}

void requireLoaderVersion(Version since, std::string_view what) {
  const std::optional<Version> loader = loaderVersion();
  if (loader && *loader >= since) return;
#if defined(_WIN32)
  // Without a loader, a Windows module's LoggerManager holds a provider of
  // that module's own code, built with this SDK: nothing older behind it.
  if (!loader) return;
#endif
  const std::string found =
      loader ? mg::format("{}.{}.{}", loader->major, loader->minor, loader->patch) : std::string("older than 0.2.0");
  throw std::runtime_error(mg::format("{} needs Marrowgate {}.{}.{} or later, but the game's Marrowgate is {}", what,
                                      since.major, since.minor, since.patch, found));
}

}  // namespace mg
