#pragma once
// For writing a formatter of your own (a specialisation of
// MG_FORMAT_NS::formatter): the formatting library's full header, which
// defines the built-in formatters a custom one usually builds on. It costs
// compile time, so include it only in the files that define formatters.
#include "marrowgate/format.hpp"

#if MG_FORMAT_USES_FMT
#include <fmt/format.h>
#endif
