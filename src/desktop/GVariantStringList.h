#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The strings of a list of strings as gsettings prints it ("['<Super>a', '<Alt>F1']",
// "@as []"); nothing for any other value, or for an escape this parser does not know.
std::optional<std::vector<std::string>> parseStringList(const std::string& text);

// The list as gsettings prints it, so that a value written can later be recognised in what
// gsettings reads back; gsettings also accepts this text as the value to set.
std::string printStringList(const std::vector<std::string>& strings);

} // namespace korva::platform::Linux
