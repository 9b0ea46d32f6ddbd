#pragma once

#include <cstddef>
#include <string_view>

namespace korva::platform::Linux {

// LXQt's global key daemon's own file (globalkeyshortcuts.conf, below the user's config folder),
// which the daemon writes whole at each change and reads when it starts: each action a section
// "[<shortcut, percent-encoded>.<id>]" (the id the running daemon gives it), switched on or off
// by its entry "Enabled=true" or "Enabled=false". Measured with lxqt-globalkeysd 1.2: it writes
// nothing as it ends, with its X server or its bus.
inline constexpr char lxqtSavedActionsFile[] = "lxqt/globalkeyshortcuts.conf";

// Where action id is in the file's text: its shortcut, and its Enabled entry's value.
struct LxqtSavedAction {
    // Into the buffer given, the section's name decoded.
    std::string_view shortcut;
    // Its Comment entry's value as the file holds it (QSettings' escapes), empty for none.
    std::string_view comment;
    bool enabled = false;
    // The value of its Enabled entry in the text.
    size_t valueAt = 0;
    size_t valueLength = 0;
};

// Finds action id in text, its shortcut decoded into the buffer of capacity bytes. False where
// it is not there, has no Enabled entry that reads true or false, or its name does not fit.
// Async-signal-safe.
bool findLxqtSavedAction(std::string_view text, std::string_view id, char* buffer, size_t capacity,
                         LxqtSavedAction& found) noexcept;

// Finds the action with shortcut and description (its Comment entry decoded), where exactly
// one has both and its name fits the buffer: the daemon numbers its actions anew each time it
// starts, in the order of the file's sections, so that an id of an earlier session may name
// another action. Async-signal-safe.
bool findLxqtSavedActionOf(std::string_view text, std::string_view shortcut,
                           std::string_view description, char* buffer, size_t capacity,
                           LxqtSavedAction& found) noexcept;

// Whether a Comment entry's value, as QSettings writes a string ("\x2600" for a character past
// Latin-1, quoted where it holds a comma), reads as description. Async-signal-safe.
bool lxqtSavedCommentIs(std::string_view saved, std::string_view description) noexcept;

} // namespace korva::platform::Linux
