/*
 * Always false, as the header states for platforms other than Windows.
 */
#include "platform/ThreadEnd.hpp"

namespace mg::platform {

bool threadHasEnded(std::thread&) noexcept { return false; }

}  // namespace mg::platform
