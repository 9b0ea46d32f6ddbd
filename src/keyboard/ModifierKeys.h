#pragma once

#include "keyboard/Keymap.h"
#include "keys/ModifierMasks.h"

#include <array>
#include <set>

namespace korva::platform::Linux {

// The keys pressed on the X server when a key event was read, as XQueryKeymap reports them.
using KeysDown = std::array<char, 32>;

// Which modifier keys, by key code, were down when a key event happened. The event's own
// state says which modifiers were down; it cannot say which side. Where XInput 2's raw events
// come, they tell each key's going down and up in order with the key events, so the sides are
// exact. Without them, XKB's notices of modifier changes, which arrive in order too, name the
// key that made each change; but a modifier's second key (both Shifts down) changes nothing
// and sends none, so a sample of the keys taken when the event was read adds what it shows,
// and where neither says a side, the side last seen is taken, the left one at first.
class ModifierKeys {
public:
    // keymap gives the X keys of the modifiers. ownKey, the event's own key code, never counts
    // as its own modifier.
    std::set<unsigned int> of(unsigned int state, const KeysDown* keysDown, unsigned int ownKey,
                              const Keymap& keymap);
    // An XKB notice: xKeycode went down or up, and baseModifiers are the modifiers now down.
    void noteChange(int xKeycode, bool pressed, unsigned int baseModifiers, const Keymap& keymap);
    // From now on the sides come from each key's raw events, starting from the keys down.
    void trackFrom(const KeysDown& keysDown);
    void noteKey(int xKeycode, bool pressed);

    // AnyModifier for the empty set; throws for a key code that is no modifier key.
    static unsigned int maskOf(const std::set<unsigned int>& modifierKeyCodes);
    // The same with the bit that the keymap gives the right Alt key.
    static unsigned int maskOf(const std::set<unsigned int>& modifierKeyCodes,
                               const Keymap& keymap);
    // The bits of Shift, Control, Alt and Super: the ones a combination is made of.
    static unsigned int combinationBits();

private:
    static bool isDown(const KeysDown* keysDown, int xKeycode);

    bool tracking = false;
    KeysDown trackedDown{};
    std::array<bool, 4> rightSideLastSeen{};
    // Per modifier, left and right: down by the notices.
    std::array<std::array<bool, 2>, 4> noticedDown{};
};

} // namespace korva::platform::Linux
