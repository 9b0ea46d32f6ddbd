#pragma once

namespace korva::platform::Linux {

inline constexpr char windowManagerKeybindingsSchema[] = "org.gnome.desktop.wm.keybindings";
inline constexpr char mutterSchema[] = "org.gnome.mutter";

// How gsettings prints a key that holds an empty list of strings.
inline constexpr char emptyStringListText[] = "@as []";

} // namespace korva::platform::Linux
