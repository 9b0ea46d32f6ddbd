/*
 * Maps folders and keys to xfconf properties and back. Both the folder list and the lookup of a
 * single key go through getKeyboardShortcutBindings, which asks the store anew each time: nothing
 * is cached, so two reads in a row may differ.
 */
#include "desktop/xfce/XfceShortcutSettingsController.h"

#include "desktop/xfce/XfceShortcutTable.h"

#include <iterator>

namespace korva::platform::Linux {

XfceShortcutSettingsController::XfceShortcutSettingsController() = default;
XfceShortcutSettingsController::~XfceShortcutSettingsController() = default;

std::vector<std::string> XfceShortcutSettingsController::schemas() {
    std::vector<std::string> folders;
    for (const KeybindingSchema& folder : xfceKeybindingSchemas) {
        if (!getKeyboardShortcutBindings(folder.schema).empty()) {
            folders.emplace_back(folder.schema);
        }
    }
    return folders;
}

std::map<std::string, std::string>
XfceShortcutSettingsController::getKeyboardShortcutBindings(const std::string& schema) {
    // The closing slash keeps a sibling such as /commands/custom2 from passing as part of
    // /commands/custom.
    const std::string prefix = schema + "/";
    std::map<std::string, std::string> keys;
    for (const auto& [property, value] : xfconf().stringProperties(xfceShortcutsChannel, schema)) {
        // Only what lies right below the folder: a shortcut's own children (startup-notify)
        // are none.
        if (property.compare(0, prefix.size(), prefix) == 0 &&
            property.find('/', prefix.size()) == std::string::npos) {
            // For the folder /commands/custom, the property /commands/custom/F4 gives the key F4;
            // /commands/custom/F4/startup-notify has a further slash after the prefix and is left
            // out.
            keys.emplace(property.substr(prefix.size()), value);
        }
    }
    return keys;
}

std::string XfceShortcutSettingsController::getKeyboardShortcutBinding(const std::string& schema,
                                                                       const std::string& key) {
    // Reads the whole folder for one key, so a loop over many keys does better with the map.
    const auto keys = getKeyboardShortcutBindings(schema);
    const auto found = keys.find(key);
    return found == keys.end() ? std::string() : found->second;
}

void XfceShortcutSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                                const std::string& key,
                                                                const std::string& value,
                                                                int /*keptOpen*/) {
    const std::string property = schema + "/" + key;
    // Removal matches the reading side, where a missing property and an empty value look the same.
    if (value.empty()) {
        xfconf().removeProperty(xfceShortcutsChannel, property);
    } else {
        xfconf().setString(xfceShortcutsChannel, property, value);
    }
}

} // namespace korva::platform::Linux
