#pragma once
// Which native module a JVM crash report (hs_err_pid<pid>.log) blames.
#include <optional>
#include <string>
#include <string_view>

namespace mg::Agent {

// The file name in the report's "Problematic frame" line, for example
// "libcrashy.mgmod" from
//   # Problematic frame:
//   # C  [libcrashy.mgmod+0x1139]  crash+0x9
// Nothing when the report has no such line or the frame names no module
// (an address only). The report is outside input: the name is returned as it
// stands and must be escaped before it is shown.
std::optional<std::string> problematicFrameModule(std::string_view report);

}  // namespace mg::Agent
