#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/xfce/XfconfAcceleratorKeys.h"

namespace korva::platform::Linux {

// The folders of the channel xfce4-keyboard-shortcuts that hold what the user set: keys are
// the accelerators, values what they do (xfwm4's action names, xfsettingsd's commands).
inline constexpr char xfwm4ShortcutsFolder[] = "/xfwm4/custom";
inline constexpr char xfceCommandsFolder[] = "/commands/custom";

// All of xfwm4's window cycling and switching, and the commands that pop up a menu (the
// applications menu is Xfce's launcher key). Off means removed, which reads as empty.
inline constexpr SwitchedOffSetting xfceSwitchedOffSettings[] = {
    {xfwm4ShortcutsFolder, "", true, "", "", "cycle_"},
    {xfwm4ShortcutsFolder, "", true, "", "", "switch_window_key"},
    {xfceCommandsFolder, "", true, "", "", "xfce4-popup-"},
};

inline constexpr KeybindingSchema xfceKeybindingSchemas[] = {
    {xfwm4ShortcutsFolder, &xfconfAcceleratorKeys, ""},
    {xfceCommandsFolder, &xfconfAcceleratorKeys, ""},
};

inline constexpr ShortcutTable xfceShortcutTable =
    makeShortcutTable(xfceSwitchedOffSettings, xfceKeybindingSchemas, xfconfAcceleratorKeys);

} // namespace korva::platform::Linux
