#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/openbox/OpenboxSettingsController.h"
#include "system/dbus/LazyDBusConnection.h"

#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// LXQt's shortcuts: Openbox's bindings through Openbox's controller, and the actions of
// LXQt's global key daemon over its D-Bus service as the schema lxqtGlobalKeysSchema (each key
// an action's id, its value the shortcut while the action is on, empty while it is off).
// Writing the empty text switches an action off; writing its shortcut switches it on again, and
// another shortcut gives it that one. The daemon saves each change in its own file. The bus is
// opened on first use.
class LxqtShortcutSettingsController : public IDesktopShortcutSettingsController {
public:
    LxqtShortcutSettingsController();
    ~LxqtShortcutSettingsController() override;

    // Openbox's schema where it has a settings file, the daemon's while it is on the bus.
    std::vector<std::string> schemas() override;
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override;
    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override;
    // The daemon's calls have been carried out when they return: keptOpen has nothing to be
    // kept open in.
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int keptOpen) override;
    // Names Openbox's file for its bindings.
    void describeSaved(GuardedSetting& record, bool firstTake) override;

private:
    std::map<std::string, std::string> daemonActions();

    OpenboxSettingsController openbox;
    LazyDBusConnection connection;
};

} // namespace korva::platform::Linux
