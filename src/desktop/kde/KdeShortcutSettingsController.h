#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "system/dbus/GlobalAccelClient.h"
#include "system/dbus/LazyDBusConnection.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// KDE's shortcuts: kglobalaccel's over D-Bus, and KWin's Meta alone in its settings file. Each
// kglobalaccel component is a schema (by its unique name), each of its actions a key, and the
// action's keys its value, printed as a list of strings of their Qt key codes
// (['150994945']); an action's keys are written with setForeignShortcut, as KDE's settings
// do. The settings file's entry is the schema kwinModifierOnlyShortcutsSchema with the one key
// Meta: "" where the file has no such entry, else "=" and its value; written "" removes the
// entry, after which KWin is asked to read the file again. The bus is opened on first use, so
// construction needs no libsystemd. The files are found once, from $XDG_CONFIG_HOME (else
// ~/.config), when a lock first reads them, and kept: an application that changes its
// environment while locked sends neither the unlock nor the guardian elsewhere, and each
// setting names its file to the guardian.
class KdeShortcutSettingsController : public IDesktopShortcutSettingsController {
public:
    KdeShortcutSettingsController();
    ~KdeShortcutSettingsController() override;

    // The components that hold shortcuts (not this module's portal sessions'), and the
    // settings file's entry.
    std::vector<std::string> schemas() override;
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override;
    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override;
    // Method calls and a file replaced whole, each ended when it returns: keptOpen has nothing
    // to be kept open in.
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int keptOpen) override;
    // kglobalaccel saves its shortcuts in its own file, which a restore writes while kglobalaccel
    // is gone (lost with the X server): the action's text there before the lock and as it
    // saves what the lock leaves.
    void describeSaved(GuardedSetting& record, bool firstTake) override;
    bool restoreSavedWhileGone(const GuardedSetting& record) override;

private:
    struct Files {
        std::string kwinSettings;
        std::string globalShortcuts;
    };

    GlobalAccelClient globalAccel() { return GlobalAccelClient(connection.get()); }
    const Files& files();
    // Whether the name has an owner; false where the bus cannot be had.
    bool onBus(const char* name);

    LazyDBusConnection connection;
    std::mutex filesMutex;
    std::optional<Files> foundFiles;
};

} // namespace korva::platform::Linux
