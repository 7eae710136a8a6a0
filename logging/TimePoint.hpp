#pragma once
#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

// A record's time: the system clock in nanoseconds, as Message carries it.
using TimePoint = decltype(Message::time);

}  // namespace mg::logging
