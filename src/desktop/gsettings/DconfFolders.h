#pragma once

#include <string>
#include <vector>

namespace korva::platform::Linux {

// The settings of relocatable schema in the folders right below folder in dconf, named as the
// gsettings tool takes them, as dconf's own tool lists the folders ("dconf list"). GSettings
// offers no listing of paths. Where no dconf tool is on the PATH there are none to find.
std::vector<std::string> dconfRelocatedSchemas(const std::string& schema,
                                               const std::string& folder);

// The folders among the lines "dconf list" prints: those ending with a slash.
std::vector<std::string> parseDconfFolders(const std::string& listing);

} // namespace korva::platform::Linux
