#pragma once

#include "desktop/ShortcutTable.h"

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
    {cinnamonWindowManagerKeybindingsSchema, KeybindingKind::acceleratorLists},
    {"org.cinnamon.desktop.keybindings.media-keys", KeybindingKind::acceleratorLists},
    {"org.cinnamon.desktop.keybindings", KeybindingKind::acceleratorLists},
};

inline constexpr ShortcutTable cinnamonShortcutTable =
    makeShortcutTable(cinnamonSwitchedOffSettings, cinnamonKeybindingSchemas);

} // namespace korva::platform::Linux
