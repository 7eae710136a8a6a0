#include "marrowgate/logging/LoggerManager.hpp"
