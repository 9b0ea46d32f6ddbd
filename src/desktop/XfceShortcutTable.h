#pragma once

#include "desktop/ShortcutTable.h"

#include <iterator>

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

inline constexpr const char* xfceKeybindingSchemas[] = {
    xfwm4ShortcutsFolder,
    xfceCommandsFolder,
};

inline constexpr ShortcutTable xfceShortcutTable = {
    std::begin(xfceSwitchedOffSettings),
    std::end(xfceSwitchedOffSettings),
    std::begin(xfceKeybindingSchemas),
    std::end(xfceKeybindingSchemas),
    true,
    // xfwm4 grabs all its keys anew after each change, one change after the other, 11-20 ms
    // each when they come back to back: 25 ms after a lock's last write left Alt+Tab xfwm4's
    // in some runs here, 150 ms in none.
    150,
};

} // namespace korva::platform::Linux
