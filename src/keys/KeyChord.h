#pragma once

namespace korva::platform::Linux {

// A key combination in the terms of a desktop's shortcut settings: a keysym and which
// modifiers are held with it. Desktops do not tell left from right modifier keys.
struct KeyChord {
    unsigned long keysym = 0;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
};

} // namespace korva::platform::Linux
