#pragma once

#include <cstddef>

namespace korva::platform::Linux {

// A setting, or a family of settings, that the lock switches off whatever is bound.
struct SwitchedOffSetting {
    const char* schema;
    // The key, or with keyIsPrefix every key of the schema that begins with it.
    const char* key;
    bool keyIsPrefix;
    // For a setting that is no list: what the lock writes, and how the store prints it once
    // written. A list loses all its entries instead; then both are null.
    const char* disabledValue;
    const char* disabledText;
    // When set, only the keys whose value begins with it: for a store whose keys are the
    // accelerators and whose values are what they do.
    const char* valuePrefix = nullptr;
};

// How a schema holds the desktop's shortcuts.
enum class KeybindingKind {
    // Each key holds a list of GTK accelerators, which loses the colliding ones.
    acceleratorLists,
    // Each key holds one GTK accelerator as a string, and a colliding one is replaced by the
    // schema's disabledText, which the store also prints back as it is.
    accelerators,
    // Each key is one GTK accelerator and its value what it does (Xfce's). Such a shortcut is
    // freed by writing it empty, which the store takes as removing it; a key that is not there
    // reads as empty.
    acceleratorKeys,
    // Each key holds a list of Qt key codes with modifier bits (KDE's kglobalaccel), each
    // printed as a string of its decimal number; it loses the colliding ones.
    qtKeyLists,
    // Each key is an Openbox binding's key ("A-Tab") and its value what it does (Openbox's
    // settings file). Freed by writing it empty; a key not there reads as empty.
    openboxKeys,
};

// A schema whose keys hold the desktop's shortcuts.
struct KeybindingSchema {
    const char* schema;
    KeybindingKind kind;
    // Only for accelerators: what a colliding one becomes.
    const char* disabledText = nullptr;
    // With it, every schema installed whose name begins with schema: for a store whose
    // schemas are not known beforehand (the applications that register with kglobalaccel).
    bool schemaIsPrefix = false;
};

// What one desktop's keyboard lock takes from its settings store: the lock's rules read
// everything they need to know about the desktop from here.
struct ShortcutTable {
    const SwitchedOffSetting* switchedOffBegin;
    const SwitchedOffSetting* switchedOffEnd;
    // The schemas of the desktop's shortcuts, in the order the lock frees those on a bound
    // combination. A schema that is not installed is passed over.
    const KeybindingSchema* keybindingSchemasBegin;
    const KeybindingSchema* keybindingSchemasEnd;
};

// A desktop's table from its two lists.
template <size_t switchedOffCount, size_t schemaCount>
constexpr ShortcutTable makeShortcutTable(const SwitchedOffSetting (&switchedOff)[switchedOffCount],
                                          const KeybindingSchema (&schemas)[schemaCount]) {
    return {switchedOff, switchedOff + switchedOffCount, schemas, schemas + schemaCount};
}

} // namespace korva::platform::Linux
