#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// What gdbus prints and takes for the KDE watcher, read and written without allocating.

// gdbus prints shortcut's answer as "([150994945, 0],)" or "(@ai [],)"; into out as the
// controller prints it, "['150994945']", no key (0) left in. False when it does not read.
bool printedKeys(std::string_view printed, char* out, size_t capacity, size_t& length) noexcept;

// The string gdbus prints in single quotes at text[at]: its end after the closing quote. False
// for anything else, or a string with escapes in it, which no name of this module's has.
bool quotedAt(std::string_view text, size_t at, std::string_view& string, size_t& end) noexcept;

// Writes name, with prefix before it, quoted for gdbus and ended with a NUL, into buffer.
bool quoteInto(std::vector<char>& buffer, std::string_view prefix, std::string_view name) noexcept;

} // namespace korva::platform::Linux
