#pragma once

#include <array>
#include <set>

namespace korva::platform::Linux {

// The keys pressed on the X server when a key event was read, as XQueryKeymap reports them.
using KeysDown = std::array<char, 32>;

// Which modifier keys, by key code, were down when a key event happened. The event's own
// state says which modifiers were down; it cannot say which side. XKB's notices of modifier
// changes, which arrive in order with the key events, name the key that made each change;
// a modifier's second key (both Shifts down) changes nothing and sends none, so a sample of
// the keys taken when the event was read adds what it shows, and where neither says a side,
// the side last seen is taken, the left one at first.
class ModifierKeys {
public:
    // xKeycodeOf gives the X key of a modifier's key code (0: none). ownKey, the event's own
    // key code, never counts as its own modifier.
    template <typename XKeycodeOf>
    std::set<unsigned int> of(unsigned int state, const KeysDown* keysDown, unsigned int ownKey,
                              XKeycodeOf xKeycodeOf);
    // An XKB notice: xKeycode went down or up, and baseModifiers are the modifiers now down.
    template <typename XKeycodeOf>
    void noteChange(int xKeycode, bool pressed, unsigned int baseModifiers,
                    XKeycodeOf xKeycodeOf);

    // AnyModifier for the empty set; throws for a key code that is no modifier key.
    static unsigned int maskOf(const std::set<unsigned int>& modifierKeyCodes);
    // The bits of Shift, Control, Alt and Super: the ones a combination is made of.
    static unsigned int combinationBits();

private:
    struct Modifier {
        unsigned int mask;
        unsigned int left;
        unsigned int right;
    };
    static const std::array<Modifier, 4> modifiers;

    static bool isDown(const KeysDown* keysDown, int xKeycode);

    std::array<bool, 4> rightSideLastSeen{};
    // Per modifier, left and right: down by the notices.
    std::array<std::array<bool, 2>, 4> noticedDown{};
};

template <typename XKeycodeOf>
void ModifierKeys::noteChange(int xKeycode, bool pressed, unsigned int baseModifiers,
                              XKeycodeOf xKeycodeOf) {
    for (std::size_t index = 0; index < modifiers.size(); ++index) {
        const Modifier& modifier = modifiers[index];
        if (xKeycode == xKeycodeOf(modifier.left)) {
            noticedDown[index][0] = pressed;
        }
        if (xKeycode == xKeycodeOf(modifier.right)) {
            noticedDown[index][1] = pressed;
        }
        // A key let go without a notice of its own (the other side still held) is up now.
        if ((baseModifiers & modifier.mask) == 0) {
            noticedDown[index] = {false, false};
        }
    }
}

template <typename XKeycodeOf>
std::set<unsigned int> ModifierKeys::of(unsigned int state, const KeysDown* keysDown,
                                        unsigned int ownKey, XKeycodeOf xKeycodeOf) {
    std::set<unsigned int> down;
    for (std::size_t index = 0; index < modifiers.size(); ++index) {
        const Modifier& modifier = modifiers[index];
        if ((state & modifier.mask) == 0) {
            continue;
        }
        const bool left =
            modifier.left != ownKey &&
            (noticedDown[index][0] || isDown(keysDown, xKeycodeOf(modifier.left)));
        const bool right =
            modifier.right != ownKey &&
            (noticedDown[index][1] || isDown(keysDown, xKeycodeOf(modifier.right)));
        if (left != right) {
            rightSideLastSeen[index] = right;
        }
        if (left) {
            down.insert(modifier.left);
        }
        if (right) {
            down.insert(modifier.right);
        }
        if (!left && !right) {
            const unsigned int side = rightSideLastSeen[index] ? modifier.right : modifier.left;
            if (side != ownKey) {
                down.insert(side);
            }
        }
    }
    return down;
}

} // namespace korva::platform::Linux
