#pragma once

#include <string>

namespace korva::platform::Linux {

// A value as KConfig reads it from its file: its escapes \\, \s (a blank), \t, \n, \r and
// \xHH (one byte, which KConfig writes for every other control character) undone; any other
// backslash stays.
std::string kconfigUnescaped(const std::string& text);
// A value as KConfig writes it: blanks at its ends escaped, which would be trimmed away when
// read.
std::string kconfigEscaped(const std::string& value);

// The message of a failure to what the file at path, with errno's text.
std::string kconfigFailure(const std::string& what, const std::string& path);

} // namespace korva::platform::Linux
