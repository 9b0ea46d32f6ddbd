#pragma once

#include "keys/KeyChord.h"

#include <vector>

namespace korva::platform::Linux {

// Switches the desktop's own keyboard shortcuts off while the keyboard is locked.
class IDesktopShortcutManager {
public:
    virtual ~IDesktopShortcutManager() = default;
    virtual void readKeyboardShortcuts() = 0;
    // Gives back whatever this manager has switched off; does nothing when that is nothing.
    // (On GNOME the settings belong to the process: they come back once no other manager of
    // the process holds them switched off.)
    virtual void enableKeyboardShortcuts() = 0;
    virtual void disableKeyboardShortcuts() = 0;
    // Also switches off, until the next enableKeyboardShortcuts(), every desktop shortcut that
    // one of chords would trigger, so that the desktop cannot take a bound key from the lock.
    // The engine calls it right after disableKeyboardShortcuts() with every bound combination,
    // and from bind() while locked with the new one. Returns the combinations of the shortcuts
    // this call and the disableKeyboardShortcuts() before it switched off: the desktop lets go
    // of them only some milliseconds later, which the engine waits for.
    virtual std::vector<KeyChord> disableShortcutsOn(const std::vector<KeyChord>& chords) = 0;
    // Stock shortcuts that the desktop's program grabs on the root window, together with
    // those a lock switches off, and that a lock leaves on unless bound: while the desktop
    // holds one of them no more, it is grabbing all its keys anew. None by default.
    virtual std::vector<KeyChord> keptShortcuts() const { return {}; }
};

} // namespace korva::platform::Linux
