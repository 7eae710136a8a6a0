#pragma once
// The subcommands. Each prints `<class>: <what>` lines, then its summary, and
// returns the exit status, the same rule for all: 0 success; 1 when a class
// differs, cannot be read or cannot be written (a name that is not a valid
// internal name included), or a path given holds no class; 2 a usage error.

#include <exception>
#include <string>
#include <vector>

namespace mg::classfile::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int runRoundtrip(const std::vector<std::string>& args);
int runEntryCall(const std::vector<std::string>& args);
int runExitCall(const std::vector<std::string>& args);
int runEntryGuard(const std::vector<std::string>& args);

// Splits OWNER.NAME at its last dot; prints the usage error (`form` says
// what was expected) and returns false when a part is empty or malformed.
bool splitMember(const std::string& text, const char* form, std::string& owner, std::string& name);
int runDump(const std::vector<std::string>& args);

// "refused: byte N: problem" for a ClassFileError, the text for anything else.
std::string describeReadError(const std::exception& e);

}  // namespace mg::classfile::tool
