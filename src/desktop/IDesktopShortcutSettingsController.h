#pragma once

#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// Reads and writes the desktop's settings store. Values travel as the text the store's tool
// prints and accepts; the controller never interprets them.
class IDesktopShortcutSettingsController {
public:
    virtual ~IDesktopShortcutSettingsController() = default;
    // The schemas installed.
    virtual std::vector<std::string> schemas() = 0;
    // Key to value text for every key of schema.
    virtual std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) = 0;
    virtual std::string getKeyboardShortcutBinding(const std::string& schema,
                                                   const std::string& key) = 0;
    virtual void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                            const std::string& value) = 0;
};

} // namespace korva::platform::Linux
