#pragma once

#include "system/dbus/DBusConnection.h"

#include <cstdint>
#include <map>
#include <string>

namespace korva::platform::Linux {

// The bus name of LXQt's global key daemon (lxqt-globalkeysd).
inline constexpr char lxqtGlobalKeysName[] = "org.lxqt.global_key_shortcuts";

// One action the daemon keeps: its shortcut in the daemon's notation ("Control+Alt+T",
// "Meta+E", "Super_L"), its description, and whether the daemon grabs it.
struct LxqtAction {
    std::string shortcut;
    std::string description;
    bool enabled = false;
};

// LXQt's global key daemon on a connection: every action by its id, and an action switched
// on or off, or given another shortcut. The daemon saves each change in its own file.
class LxqtGlobalKeysClient {
public:
    explicit LxqtGlobalKeysClient(DBusConnection& connection) : connection(connection) {}

    std::map<std::uint64_t, LxqtAction> actions();
    void enable(std::uint64_t id, bool enabled);
    // Throws where the daemon takes no such shortcut.
    void changeShortcut(std::uint64_t id, const std::string& shortcut);

private:
    DBusConnection& connection;
};

} // namespace korva::platform::Linux
