#pragma once

#include <string>
#include <utility>

namespace korva::platform::Linux {

// How the gsettings tool names the settings of a relocatable schema at a path:
// "schema:/path/". A schema with a path of its own is named by itself.
inline std::string relocatedSchemaName(const std::string& schema, const std::string& path) {
    return schema + ":" + path;
}

// The schema and the path (empty for none) of a name the gsettings tool takes.
inline std::pair<std::string, std::string> splitSchemaName(const std::string& name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos) {
        return {name, ""};
    }
    return {name.substr(0, colon), name.substr(colon + 1)};
}

} // namespace korva::platform::Linux
