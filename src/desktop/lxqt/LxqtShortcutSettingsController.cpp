#include "desktop/lxqt/LxqtShortcutSettingsController.h"

#include "desktop/lxqt/LxqtShortcutTable.h"
#include "system/dbus/LxqtGlobalKeysClient.h"

#include <exception>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

std::uint64_t actionId(const std::string& key) {
    if (!lxqtShortcuts.isUsableKey(key)) {
        throw std::runtime_error("LXQt's global key daemon has no action " + key);
    }
    return std::stoull(key);
}

} // namespace

LxqtShortcutSettingsController::LxqtShortcutSettingsController() = default;

LxqtShortcutSettingsController::~LxqtShortcutSettingsController() = default;

std::map<std::string, std::string> LxqtShortcutSettingsController::daemonActions() {
    std::map<std::string, std::string> values;
    for (const auto& [id, action] : LxqtGlobalKeysClient(connection.get()).actions()) {
        values.emplace(std::to_string(id), action.enabled ? action.shortcut : "");
    }
    return values;
}

std::vector<std::string> LxqtShortcutSettingsController::schemas() {
    std::vector<std::string> installed = openbox.schemas();
    try {
        daemonActions();
        installed.emplace_back(lxqtGlobalKeysSchema);
    } catch (const std::exception&) {
        // Not on the bus: its actions are passed over, as a schema not installed.
    }
    return installed;
}

std::map<std::string, std::string>
LxqtShortcutSettingsController::getKeyboardShortcutBindings(const std::string& schema) {
    if (schema != lxqtGlobalKeysSchema) {
        return openbox.getKeyboardShortcutBindings(schema);
    }
    return daemonActions();
}

std::string LxqtShortcutSettingsController::getKeyboardShortcutBinding(const std::string& schema,
                                                                       const std::string& key) {
    if (schema != lxqtGlobalKeysSchema) {
        return openbox.getKeyboardShortcutBinding(schema, key);
    }
    const std::map<std::string, std::string> values = daemonActions();
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

void LxqtShortcutSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                                const std::string& key,
                                                                const std::string& value,
                                                                int keptOpen) {
    if (schema != lxqtGlobalKeysSchema) {
        openbox.setKeyboardShortcutBinding(schema, key, value, keptOpen);
        return;
    }
    const std::uint64_t id = actionId(key);
    LxqtGlobalKeysClient daemon(connection.get());
    if (value.empty()) {
        daemon.enable(id, false);
        return;
    }
    const auto actions = daemon.actions();
    const auto action = actions.find(id);
    if (action == actions.end()) {
        throw std::runtime_error("LXQt's global key daemon has no action " + key);
    }
    if (action->second.shortcut != value) {
        daemon.changeShortcut(id, value);
    }
    daemon.enable(id, true);
}

void LxqtShortcutSettingsController::describeSaved(GuardedSetting& record, bool firstTake) {
    if (record.schema != lxqtGlobalKeysSchema) {
        openbox.describeSaved(record, firstTake);
        return;
    }
    // The daemon numbers its actions anew each time it starts: the id the record keeps may
    // name another action in a later session, where a repair finds this one by what it is.
    if (firstTake) {
        const auto actions = LxqtGlobalKeysClient(connection.get()).actions();
        const auto action = actions.find(actionId(record.key));
        if (action != actions.end()) {
            record.description = action->second.description;
        }
    }
}

} // namespace korva::platform::Linux
