#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/gsettings/GSettingsAccelerators.h"

namespace korva::platform::Linux {

inline constexpr char marcoGlobalKeybindingsSchema[] = "org.mate.Marco.global-keybindings";
// Marco's shortcuts are single accelerators, switched off by this word.
inline constexpr char marcoDisabledText[] = "'disabled'";

// All of marco's switching and cycling (of windows, panels, groups and workspaces), and the
// panel's main menu, MATE's launcher key (Alt+F1).
inline constexpr SwitchedOffSetting mateSwitchedOffSettings[] = {
    {marcoGlobalKeybindingsSchema, "panel-main-menu", false, marcoDisabledText, marcoDisabledText},
    {marcoGlobalKeybindingsSchema, "switch-", true, marcoDisabledText, marcoDisabledText},
    {marcoGlobalKeybindingsSchema, "cycle-", true, marcoDisabledText, marcoDisabledText},
};

// The settings daemon's media keys are switched off by the empty string instead. The Control
// Center's custom shortcuts (one folder of dconf each, which the settings daemon's keybindings
// plugin grabs) by the word as well: the Control Center removes one by resetting its folder,
// which then reads as the schema's default, the empty string, and must not pass for the lock's.
inline constexpr KeybindingSchema mateKeybindingSchemas[] = {
    {marcoGlobalKeybindingsSchema, &gsettingsAccelerators, marcoDisabledText},
    {"org.mate.Marco.window-keybindings", &gsettingsAccelerators, marcoDisabledText},
    {"org.mate.SettingsDaemon.plugins.media-keys", &gsettingsAccelerators, "''"},
    {"org.mate.control-center.keybinding", &gsettingsAccelerators, marcoDisabledText, false,
     "/org/mate/desktop/keybindings/", "binding"},
};

inline constexpr ShortcutTable mateShortcutTable =
    makeShortcutTable(mateSwitchedOffSettings, mateKeybindingSchemas, gsettingsAcceleratorLists);

} // namespace korva::platform::Linux
