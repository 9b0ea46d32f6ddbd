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
};

// A schema whose keys hold the desktop's shortcuts as GTK accelerators.
struct KeybindingSchema {
    const char* schema;
    // Null where each key holds a list of accelerators, which loses the colliding ones.
    // Otherwise each key holds one accelerator as a string, and a colliding one is replaced
    // by this text, which the store also prints back as it is.
    const char* disabledText;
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
