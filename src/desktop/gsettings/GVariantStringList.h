#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The strings of a list of strings as gsettings prints it ("['<Super>a', '<Alt>F1']",
// "@as []"); nothing for any other value, or for an escape this parser does not know.
std::optional<std::vector<std::string>> parseStringList(const std::string& text);

// The text gsettings prints, and gdbus takes, for a list of strings ("['a', 'it\\'s']").
std::string printStringList(const std::vector<std::string>& strings);

} // namespace korva::platform::Linux
