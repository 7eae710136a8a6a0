#pragma once
// The class file's "modified UTF-8": NUL as two bytes, characters outside the
// BMP as two three-byte surrogates. The toolkit speaks standard UTF-8 to its
// callers and converts at the constant pool's edge.

#include <optional>
#include <string>
#include <string_view>

namespace mg::classfile {

// Standard UTF-8 (lone surrogates pass through as three-byte sequences).
std::string encodeModifiedUtf8(std::string_view utf8);

// Empty optional when the bytes are not well-formed modified UTF-8.
std::optional<std::string> decodeModifiedUtf8(std::string_view modified);

}  // namespace mg::classfile
