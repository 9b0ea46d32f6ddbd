#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "system/dbus/LazyDBusConnection.h"
#include "system/dbus/XfconfClient.h"

#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

inline constexpr char xfceShortcutsChannel[] = "xfce4-keyboard-shortcuts";

// Xfce's shortcuts in xfconf, through its D-Bus service: one call reads a whole folder of the
// channel, one writes or removes a property, with no process started. The controller's schemas
// are the folders of the table, its keys the string properties right below one, and the values
// those strings (every shortcut is one: other types are not listed, and a write is a string).
// Writing the empty text removes the property. The bus is opened on first use, so construction
// needs no libsystemd.
class XfceShortcutSettingsController : public IDesktopShortcutSettingsController {
public:
    XfceShortcutSettingsController();
    ~XfceShortcutSettingsController() override;

    // The folders of the table that hold anything.
    std::vector<std::string> schemas() override;
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override;
    // Empty for a property that is not there.
    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override;
    // The write is a method call that xfconfd has carried out when it returns, so nothing of it
    // outlives this process: keptOpen has nothing to be kept open in.
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int keptOpen) override;

private:
    XfconfClient xfconf() { return XfconfClient(connection.get()); }

    LazyDBusConnection connection;
};

} // namespace korva::platform::Linux
