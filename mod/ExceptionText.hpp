#pragma once
#include <string>

namespace mg::mod {

// What the exception being handled says: what() for a std::exception, and
// for anything else a mod may throw (`throw 42`) the type that was thrown.
// Call it inside a catch block only.
std::string currentExceptionText();

}  // namespace mg::mod
