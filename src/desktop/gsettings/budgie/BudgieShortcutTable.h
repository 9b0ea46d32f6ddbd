#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/gsettings/GSettingsAccelerators.h"
#include "desktop/gsettings/gnome/GnomeShortcutTable.h"

namespace korva::platform::Linux {

// Budgie's window manager (budgie-wm, on libmutter) reads GNOME's window manager keybindings
// and mutter's overlay key, which opens Budgie's menu, and keeps its own shortcuts (Raven,
// notifications, screenshots, the power dialog) as lists in its own schema.
inline constexpr char budgieWindowManagerSchema[] = "com.solus-project.budgie-wm";

inline constexpr KeybindingSchema budgieKeybindingSchemas[] = {
    {budgieWindowManagerSchema, &gsettingsAcceleratorLists},
    {windowManagerKeybindingsSchema, &gsettingsAcceleratorLists},
    {"org.gnome.mutter.keybindings", &gsettingsAcceleratorLists},
    {"org.gnome.settings-daemon.plugins.media-keys", &gsettingsAcceleratorLists},
};

// Off whatever is bound: what GNOME's lock switches off (the overlay key is the menu's Super).
inline constexpr ShortcutTable budgieShortcutTable =
    makeShortcutTable(gnomeSwitchedOffSettings, budgieKeybindingSchemas, gsettingsAcceleratorLists);

} // namespace korva::platform::Linux
