#pragma once

namespace korva::platform::Linux {

inline constexpr char windowManagerKeybindingsSchema[] = "org.gnome.desktop.wm.keybindings";
inline constexpr char mutterSchema[] = "org.gnome.mutter";

// Every schema whose keys hold GNOME's shortcuts as lists of GTK accelerators, in the order the
// lock frees their bound shortcuts. A schema that is not installed lists nothing.
inline constexpr const char* keybindingSchemas[] = {
    windowManagerKeybindingsSchema,
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// How gsettings prints a key that holds an empty list of strings.
inline constexpr char emptyStringListText[] = "@as []";

// One GNOME setting that the lock switches off whatever is bound.
struct GnomeShortcutKeybinding {
    const char* key;
    const char* schema;
    // What the lock writes, and how gsettings prints it once written.
    const char* disabledValue;
    const char* disabledText;
    // Found already switched off at lock time (left so by a process that died, or chosen so):
    // whether the restore gives it the schema's default instead of what was read.
    bool resetWhenFoundDisabled;
};

// In the order every operation processes them. The overlay key has no default worth forcing:
// it comes back as it was read.
inline constexpr GnomeShortcutKeybinding gnomeShortcutKeybindings[] = {
    {"overlay-key", mutterSchema, "", "''", false},
    {"switch-applications", windowManagerKeybindingsSchema, "[]", emptyStringListText, true},
    {"switch-applications-backward", windowManagerKeybindingsSchema, "[]", emptyStringListText,
     true},
    {"switch-windows", windowManagerKeybindingsSchema, "[]", emptyStringListText, true},
    {"switch-windows-backward", windowManagerKeybindingsSchema, "[]", emptyStringListText, true},
};

} // namespace korva::platform::Linux
