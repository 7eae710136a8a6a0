#pragma once
// Text from a class file or a jar as it may be printed: names are outside
// input, and an escape sequence in one must not reach the terminal.

#include <string>
#include <string_view>

namespace mg::classfile::tool {

// `text` with every control character (C0, DEL and the C1 range as UTF-8)
// shown as \xHH, \n, \r or \t; a backslash itself is shown as \\ so that an
// escape in the output always means one. Other bytes are kept.
std::string terminalText(std::string_view text);

}  // namespace mg::classfile::tool
