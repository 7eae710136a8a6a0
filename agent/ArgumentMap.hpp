#pragma once
#include <string>
#include <vector>

#include <jni.h>

#include "agent/Agent.hpp"

namespace mg::Agent {

// Builds the argument map from the game's String[]: elements taken in pairs,
// each name without its first two characters, the first value of a name kept.
// Texts are read as UTF-16 and kept as standard UTF-8 (a lone surrogate in its
// 3-byte form).
// An unpaired last name is dropped; a pair with a null element (or whose
// characters cannot be read) is skipped.
ArgumentMap readArgumentMap(JNIEnv* env, jobjectArray array);

// Every element of the game's String[] in order, as standard UTF-8; a null or
// unreadable element becomes an empty text, so positions are kept.
std::vector<std::string> readArgumentList(JNIEnv* env, jobjectArray array);

}  // namespace mg::Agent
