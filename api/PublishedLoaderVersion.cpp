// The loader's version, for the mods it opens: a mod built with a newer SDK
// checks it before calling what older loaders lack (marrowgate/LoaderVersion.hpp).
#include "LoaderBuildVersion.hpp"
#include "marrowgate/Export.hpp"
#include "marrowgate/LoaderVersion.hpp"

namespace mg {

extern MG_API const Version publishedLoaderVersion;
const Version publishedLoaderVersion{MG_VERSION_MAJOR, MG_VERSION_MINOR, MG_VERSION_PATCH};

}  // namespace mg
