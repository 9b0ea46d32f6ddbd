#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/gsettings/GSettingsAccelerators.h"
#include "desktop/gsettings/cinnamon/CinnamonAppletSetting.h"

namespace korva::platform::Linux {

inline constexpr char cinnamonWindowManagerKeybindingsSchema[] =
    "org.cinnamon.desktop.keybindings.wm";

// The menu applet keeps its keybinding (Super, the launcher key) in its own settings file;
// to the lock the file is a schema whose keys are the applet's instances.
inline constexpr char cinnamonMenuApplet[] = "menu@cinnamon.org";
inline constexpr char cinnamonMenuKeybinding[] = "overlay-key";
inline constexpr char cinnamonMenuAppletSchema[] = "menu@cinnamon.org overlay-key";
// The applets Cinnamon runs, each "panel1:left:0:menu@cinnamon.org:0": its uuid and then its
// instance last. A settings file of an instance not listed is no one's (Cinnamon keeps some).
inline constexpr char cinnamonSchema[] = "org.cinnamon";
inline constexpr char cinnamonEnabledAppletsKey[] = "enabled-applets";
// A keybinding with neither of its two accelerators, as the file holds it.
inline constexpr char cinnamonKeybindingOff[] = "\"::\"";

// All of muffin's switching and cycling (of windows, panels, groups and workspaces), whose
// shortcuts are lists, as GNOME's, and the menu's keybinding in every instance of the menu.
inline constexpr SwitchedOffSetting cinnamonSwitchedOffSettings[] = {
    {cinnamonWindowManagerKeybindingsSchema, "switch-", true, nullptr, nullptr},
    {cinnamonWindowManagerKeybindingsSchema, "cycle-", true, nullptr, nullptr},
    {cinnamonMenuAppletSchema, "", true, cinnamonKeybindingOff, cinnamonKeybindingOff},
};

inline constexpr KeybindingSchema cinnamonKeybindingSchemas[] = {
    {cinnamonMenuAppletSchema, &cinnamonAppletKeybindings},
    {cinnamonWindowManagerKeybindingsSchema, &gsettingsAcceleratorLists},
    {"org.cinnamon.desktop.keybindings.media-keys", &gsettingsAcceleratorLists},
    {"org.cinnamon.desktop.keybindings", &gsettingsAcceleratorLists},
    // The custom shortcuts: Cinnamon grabs those custom-list names, and reads them again only
    // when the list changes, as its settings tool knows; so a name leaves the list instead.
    {"org.cinnamon.desktop.keybindings.custom-keybinding", &gsettingsAcceleratorLists, nullptr,
     false, "/org/cinnamon/desktop/keybindings/custom-keybindings/", "binding",
     "org.cinnamon.desktop.keybindings", "custom-list"},
};

// Muffin grabs every shortcut of Cinnamon's, its own and Cinnamon's media keys alike, in one
// pass after a change, in no fixed order: Ctrl+Shift+Alt+R (recording), Alt+Super+S (the
// screen reader) and Ctrl+Alt+End (shut down) are three of them on the root window that a
// lock leaves on.
inline constexpr KeyChord cinnamonKeptShortcuts[] = {
    {0x72, true, true, true, false},
    {0x73, false, false, true, true},
    {0xff57, false, true, true, false},
};

inline constexpr ShortcutTable cinnamonShortcutTable =
    makeShortcutTable(cinnamonSwitchedOffSettings, cinnamonKeybindingSchemas,
                      gsettingsAcceleratorLists, cinnamonKeptShortcuts);

} // namespace korva::platform::Linux
