#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/gsettings/GSettingsAccelerators.h"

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
    {windowManagerKeybindingsSchema, &gsettingsAcceleratorLists},
    {"org.gnome.shell.keybindings", &gsettingsAcceleratorLists},
    {"org.gnome.mutter.keybindings", &gsettingsAcceleratorLists},
    {"org.gnome.mutter.wayland.keybindings", &gsettingsAcceleratorLists},
    {"org.gnome.settings-daemon.plugins.media-keys", &gsettingsAcceleratorLists},
};

inline constexpr ShortcutTable gnomeShortcutTable =
    makeShortcutTable(gnomeSwitchedOffSettings, gnomeKeybindingSchemas, gsettingsAcceleratorLists);

} // namespace korva::platform::Linux
