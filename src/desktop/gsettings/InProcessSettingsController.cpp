#include "desktop/gsettings/InProcessSettingsController.h"

namespace korva::platform::Linux {

std::vector<std::string> InProcessSettingsController::schemas() {
    return store.schemas();
}

std::map<std::string, std::string>
InProcessSettingsController::getKeyboardShortcutBindings(const std::string& schema) {
    return store.listing(schema);
}

std::string InProcessSettingsController::getKeyboardShortcutBinding(const std::string& schema,
                                                                    const std::string& key) {
    return store.value(schema, key);
}

void InProcessSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                             const std::string& key,
                                                             const std::string& value,
                                                             int /*keptOpen*/) {
    view.requireSessionViewBeforeWriting();
    // Written by this process, which holds the lock already; a write it leaves with dconf's
    // service when it dies is waited for by the watcher before it reads.
    store.write(schema, key, value);
}

} // namespace korva::platform::Linux
