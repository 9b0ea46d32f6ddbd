#pragma once

#include <array>
#include <set>

namespace korva::platform::Linux {

// The keys pressed on the X server when a key event was read, as XQueryKeymap reports them.
using KeysDown = std::array<char, 32>;

// Which modifier keys, by key code, were down when a key event happened. The event's own
// state says which modifiers were down; it cannot say which side, so a sample of the keys
// taken when the event was read does, and where that shows neither side (let go since),
// the side last seen is taken, the left one at first.
class ModifierKeys {
public:
    // xKeycodeOf gives the X key of a modifier's key code (0: none). ownKey, the event's own
    // key code, never counts as its own modifier.
    template <typename XKeycodeOf>
    std::set<unsigned int> of(unsigned int state, const KeysDown* keysDown, unsigned int ownKey,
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
};

template <typename XKeycodeOf>
std::set<unsigned int> ModifierKeys::of(unsigned int state, const KeysDown* keysDown,
                                        unsigned int ownKey, XKeycodeOf xKeycodeOf) {
    std::set<unsigned int> down;
    for (std::size_t index = 0; index < modifiers.size(); ++index) {
        const Modifier& modifier = modifiers[index];
        if ((state & modifier.mask) == 0) {
            continue;
        }
        const bool left = modifier.left != ownKey && isDown(keysDown, xKeycodeOf(modifier.left));
        const bool right =
            modifier.right != ownKey && isDown(keysDown, xKeycodeOf(modifier.right));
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
