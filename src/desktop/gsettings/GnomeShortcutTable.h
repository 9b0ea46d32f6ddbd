#pragma once

#include "desktop/ShortcutTable.h"

namespace korva::platform::Linux {

inline constexpr char windowManagerKeybindingsSchema[] = "org.gnome.desktop.wm.keybindings";
inline constexpr char mutterSchema[] = "org.gnome.mutter";

// The overlay key, and all of the window manager's switching and cycling: of windows and
// applications, and also of panels, groups, workspaces and input sources.
inline constexpr SwitchedOffSetting gnomeSwitchedOffSettings[] = {
    {mutterSchema, "overlay-key", false, "", "''"},
    {windowManagerKeybindingsSchema, "switch-", true, nullptr, nullptr},
    {windowManagerKeybindingsSchema, "cycle-", true, nullptr, nullptr},
};

inline constexpr KeybindingSchema gnomeKeybindingSchemas[] = {
    {windowManagerKeybindingsSchema, KeybindingKind::acceleratorLists},
    {"org.gnome.shell.keybindings", KeybindingKind::acceleratorLists},
    {"org.gnome.mutter.keybindings", KeybindingKind::acceleratorLists},
    {"org.gnome.mutter.wayland.keybindings", KeybindingKind::acceleratorLists},
    {"org.gnome.settings-daemon.plugins.media-keys", KeybindingKind::acceleratorLists},
};

inline constexpr ShortcutTable gnomeShortcutTable =
    makeShortcutTable(gnomeSwitchedOffSettings, gnomeKeybindingSchemas);

} // namespace korva::platform::Linux
