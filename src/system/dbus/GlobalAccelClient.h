#pragma once

#include "system/dbus/DBusConnection.h"

#include <chrono>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The name under which KDE's kglobalaccel answers.
inline constexpr char globalAccelBusName[] = "org.kde.kglobalaccel";
// KWin's name, which is also its interface's.
inline constexpr char kwinBusName[] = "org.kde.KWin";

// One shortcut kglobalaccel keeps: its action's and component's unique and friendly names,
// and the keys it has now (Qt key codes).
struct GlobalShortcutInfo {
    std::string action;
    std::string actionName;
    std::string component;
    std::string componentName;
    std::vector<int> keys;
};

// The id by which kglobalaccel's calls name an action.
std::vector<std::string> globalAccelActionId(const std::string& component,
                                             const std::string& action);

// KDE's org.kde.KGlobalAccel, and KWin's call to read its settings again, on a connection.
class GlobalAccelClient {
public:
    explicit GlobalAccelClient(DBusConnection& connection) : connection(connection) {}

    // The names of the components it keeps shortcuts for, the action ids a component holds
    // (none for one it does not know), and dropping one of them.
    std::vector<std::string> components();
    std::vector<std::string> componentActions(const std::string& component);
    void unregisterAction(const std::string& component, const std::string& action);
    // The shortcuts on a key, given as a Qt key code with modifier bits.
    std::vector<GlobalShortcutInfo> shortcutsOnKey(int qtKey);
    // The unique names of the components that hold shortcuts but those whose object path
    // holds passedOver, each component's shortcuts, and giving an action other keys
    // (none frees it) as a settings tool would.
    std::vector<std::string> componentNames(const std::string& passedOver);
    std::vector<GlobalShortcutInfo> componentShortcuts(const std::string& component);
    void setForeignShortcut(const std::string& component, const std::string& action,
                            const std::vector<int>& keys);
    // org.kde.KWin.reconfigure: KWin reads its settings file again, on a timer of its own some
    // 200 ms after the call, and says so in no answer. With untilApplied, waits up to that
    // long for what it does right after the reread where it composites: it restarts its
    // compositor (compositingToggled(true) on /Compositor). Returns whether that came; false
    // at once where KWin does not composite, where nothing tells.
    bool reconfigureKWin(std::chrono::milliseconds untilApplied = {});

private:
    // Every shortcut of the component at path, as allShortcutInfos gives them.
    std::vector<GlobalShortcutInfo> shortcutsAt(const std::string& path);

    DBusConnection& connection;
};

} // namespace korva::platform::Linux
