#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/kde/QtKeyLists.h"

namespace korva::platform::Linux {

inline constexpr char kwinComponent[] = "kwin";
// KWin calls the launcher for Meta alone as this entry of its settings file says; the entry
// is a schema of its own to the lock: one key, Meta.
inline constexpr char kwinSettingsFile[] = "kwinrc";
inline constexpr char modifierOnlyShortcutsGroup[] = "ModifierOnlyShortcuts";
inline constexpr char kwinModifierOnlyShortcutsSchema[] = "kwinrc [ModifierOnlyShortcuts]";
inline constexpr char metaKey[] = "Meta";
// The components the portal engine registers its sessions' shortcuts under: this module's
// own, not the desktop's.
inline constexpr char portalComponentPrefix[] = "native_io_manager_";
// A live session's engine holds this bus name, followed by its component's name.
inline constexpr char portalSessionBusNamePrefix[] = "native_io_manager.session.";

// KWin's window switching ("Walk Through Windows", its Reverse, and the same of the current
// application) and its Meta alone. The settings file's entry reads as "" where it is not
// there (KWin then calls the launcher) and as "=" and its value where it is; off is "=",
// written empty.
inline constexpr char modifierOnlyShortcutOff[] = "=";
inline constexpr SwitchedOffSetting kdeSwitchedOffSettings[] = {
    {kwinComponent, "Walk Through Windows", true, nullptr, nullptr},
    {kwinModifierOnlyShortcutsSchema, metaKey, false, modifierOnlyShortcutOff,
     modifierOnlyShortcutOff},
};

// Every component kglobalaccel keeps shortcuts for; the settings file's entry is no list, so
// no bound combination collides with it.
inline constexpr KeybindingSchema kdeKeybindingSchemas[] = {
    {"", &qtKeyLists, nullptr, true},
};

inline constexpr ShortcutTable kdeShortcutTable =
    makeShortcutTable(kdeSwitchedOffSettings, kdeKeybindingSchemas, qtKeyLists);

} // namespace korva::platform::Linux
