#pragma once

#include "desktop/lock/KeybindingNotation.h"
#include "keys/KeyChord.h"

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

// A schema whose keys hold the desktop's shortcuts.
struct KeybindingSchema {
    const char* schema;
    // How its keys hold them.
    const KeybindingNotation* notation;
    // Only for a notation that holds no lists: what a colliding one becomes.
    const char* disabledText = nullptr;
    // With it, every schema installed whose name begins with schema: for a store whose
    // schemas are not known beforehand (the applications that register with kglobalaccel).
    bool schemaIsPrefix = false;
    // For a desktop's custom shortcuts, each the settings of a relocatable schema in a folder
    // of its own right below instancesFolder: then only shortcutKey of each holds a shortcut.
    const char* instancesFolder = nullptr;
    const char* shortcutKey = nullptr;
    // With namesKey, only those that key of namingSchema lists by their folders' names, for a
    // desktop that reads its custom shortcuts again only when that list changes: the list
    // loses the names of those on a bound combination, which are not written.
    const char* namingSchema = nullptr;
    const char* namesKey = nullptr;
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
    // How the schemas of switched-off settings that are not among those write theirs.
    const KeybindingNotation* otherSchemasNotation;
    // Stock shortcuts of the desktop that no lock switches off but for a binding on them,
    // grabbed on the root window by the program that holds those it switches off too: while
    // it holds none of them, it is grabbing all its keys anew. None for a desktop whose
    // program grabs its keys otherwise.
    const KeyChord* keptBegin = nullptr;
    const KeyChord* keptEnd = nullptr;
};

// A desktop's table from its two lists and the notation of its other schemas.
template <size_t switchedOffCount, size_t schemaCount>
constexpr ShortcutTable makeShortcutTable(const SwitchedOffSetting (&switchedOff)[switchedOffCount],
                                          const KeybindingSchema (&schemas)[schemaCount],
                                          const KeybindingNotation& otherSchemasNotation) {
    return {switchedOff, switchedOff + switchedOffCount, schemas, schemas + schemaCount,
            &otherSchemasNotation};
}

// The same with the desktop's kept shortcuts.
template <size_t switchedOffCount, size_t schemaCount, size_t keptCount>
constexpr ShortcutTable makeShortcutTable(const SwitchedOffSetting (&switchedOff)[switchedOffCount],
                                          const KeybindingSchema (&schemas)[schemaCount],
                                          const KeybindingNotation& otherSchemasNotation,
                                          const KeyChord (&kept)[keptCount]) {
    return {switchedOff,           switchedOff + switchedOffCount, schemas,
            schemas + schemaCount, &otherSchemasNotation,          kept,
            kept + keptCount};
}

} // namespace korva::platform::Linux
