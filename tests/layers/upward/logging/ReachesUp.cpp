// A lower layer that includes a higher one: the layer check must refuse it.
#include "agent/Agent.hpp"
