/*
 * Serves the settings calls from a GSettings store inside this process. Reads go straight to the
 * store, while writes and resets first require that this process sees the session's dconf
 * database. Unlike the controller that runs the gsettings tool, it can tell whether the user has a
 * value of their own, so a setting can go back by a reset as well as by a write.
 */
#include "desktop/gsettings/InProcessSettingsController.h"

#include "desktop/gsettings/DconfFolders.h"

#include <algorithm>

namespace korva::platform::Linux {

std::vector<std::string> InProcessSettingsController::schemas() { return store.schemas(); }

std::vector<std::string> InProcessSettingsController::relocatedSchemas(const std::string& schema,
                                                                       const std::string& folder) {
    const std::vector<std::string> installed = store.relocatableSchemas();
    // Without the installed schema there are no copies to look for, so dconf's folders are
    // searched only after this test.
    if (std::find(installed.begin(), installed.end(), schema) == installed.end()) {
        return {};
    }
    return dconfRelocatedSchemas(schema, folder);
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
    // Must come before the write: it throws where the view is found not to be the session's, and
    // the setting is then untouched. Once the view is confirmed, later calls skip the check.
    view.requireSessionViewBeforeWriting();
    // Written by this process, which holds the lock already; a write it leaves with dconf's
    // service when it dies is waited for by the watcher before it reads.
    store.write(schema, key, value);
}

bool InProcessSettingsController::isAtDefault(const std::string& schema, const std::string& key) {
    // Asks for the presence of a user value and compares no values.
    return !store.holdsUserValue(schema, key);
}

void InProcessSettingsController::resetKeyboardShortcutBinding(const std::string& schema,
                                                               const std::string& key,
                                                               int /*keptOpen*/) {
    // A reset changes the user's database just as a write does, so it needs the same check.
    view.requireSessionViewBeforeWriting();
    // In GSettings a reset drops the user's value, where writing the default's text would store
    // one.
    store.reset(schema, key);
}

} // namespace korva::platform::Linux
