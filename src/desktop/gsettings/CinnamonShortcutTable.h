#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/gsettings/GSettingsAccelerators.h"

namespace korva::platform::Linux {

inline constexpr char cinnamonWindowManagerKeybindingsSchema[] =
    "org.cinnamon.desktop.keybindings.wm";

// All of muffin's switching and cycling: of windows, panels, groups and workspaces. Its
// shortcuts are lists, as GNOME's. The menu's Super lives in the menu applet's own file, not
// in a schema.
inline constexpr SwitchedOffSetting cinnamonSwitchedOffSettings[] = {
    {cinnamonWindowManagerKeybindingsSchema, "switch-", true, nullptr, nullptr},
    {cinnamonWindowManagerKeybindingsSchema, "cycle-", true, nullptr, nullptr},
};

inline constexpr KeybindingSchema cinnamonKeybindingSchemas[] = {
    {cinnamonWindowManagerKeybindingsSchema, &gsettingsAcceleratorLists},
    {"org.cinnamon.desktop.keybindings.media-keys", &gsettingsAcceleratorLists},
    {"org.cinnamon.desktop.keybindings", &gsettingsAcceleratorLists},
};

inline constexpr ShortcutTable cinnamonShortcutTable = makeShortcutTable(
    cinnamonSwitchedOffSettings, cinnamonKeybindingSchemas, gsettingsAcceleratorLists);

} // namespace korva::platform::Linux
