#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/openbox/OpenboxKeys.h"

namespace korva::platform::Linux {

// The key bindings of Openbox's settings file, to the lock one schema: each key a binding's
// key as the file writes it ("A-Tab"), each value what it does, the binding's content
// ("<action name=\"NextWindow\">..."). Off means the binding freed, which reads as empty.
inline constexpr char openboxKeyboardSchema[] = "openbox keyboard";

// Openbox's window switching (Alt+Tab, Alt+Shift+Tab, Ctrl+Alt+Tab, Super+Shift+arrows) and
// desktop switching (Ctrl+Alt+arrows, Super+F1..F4), by the first action a binding does, and a
// binding of Super alone, the launcher key of the menus users bind it to.
inline constexpr SwitchedOffSetting openboxSwitchedOffSettings[] = {
    {openboxKeyboardSchema, "", true, "", "", "<action name=\"NextWindow\""},
    {openboxKeyboardSchema, "", true, "", "", "<action name=\"PreviousWindow\""},
    {openboxKeyboardSchema, "", true, "", "", "<action name=\"DirectionalCycleWindows\""},
    {openboxKeyboardSchema, "", true, "", "", "<action name=\"GoToDesktop\""},
    {openboxKeyboardSchema, "Super_L", false, "", ""},
    {openboxKeyboardSchema, "Super_R", false, "", ""},
};

inline constexpr KeybindingSchema openboxKeybindingSchemas[] = {
    {openboxKeyboardSchema, &openboxKeys, ""},
};

inline constexpr ShortcutTable openboxShortcutTable =
    makeShortcutTable(openboxSwitchedOffSettings, openboxKeybindingSchemas, openboxKeys);

} // namespace korva::platform::Linux
