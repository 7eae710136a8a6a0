// A layer that includes its sibling: the layer check must refuse it.
#include "platform/PathText.hpp"
#include "transform/class_transformer.hpp"
