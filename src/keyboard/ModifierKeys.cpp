#include "keyboard/ModifierKeys.h"

#include <X11/X.h>

#include <algorithm>

namespace korva::platform::Linux {

unsigned int ModifierKeys::maskOf(const std::set<unsigned int>& modifierKeyCodes) {
    return modifierMaskOf(modifierKeyCodes);
}

unsigned int ModifierKeys::maskOf(const std::set<unsigned int>& modifierKeyCodes,
                                  const Keymap& keymap) {
    return modifierMaskOf(modifierKeyCodes, keymap.rightAltMask());
}

unsigned int ModifierKeys::combinationBits() {
    unsigned int bits = 0;
    for (const ModifierKey& modifier : modifierKeys) {
        bits |= modifier.mask;
    }
    return bits;
}

void ModifierKeys::noteChange(int xKeycode, bool pressed, unsigned int baseModifiers,
                              const Keymap& keymap) {
    for (std::size_t index = 0; index < modifierKeys.size(); ++index) {
        const ModifierKey& modifier = modifierKeys[index];
        if (xKeycode == keymap.xKeycodeFor(modifier.left)) {
            noticedDown[index][0] = pressed;
        }
        if (xKeycode == keymap.xKeycodeFor(modifier.right)) {
            noticedDown[index][1] = pressed;
        }
        // A key let go without a notice of its own (the other side still held) is up now.
        if ((baseModifiers & modifier.mask) == 0) {
            noticedDown[index] = {false, false};
        }
    }
}

void ModifierKeys::trackFrom(const KeysDown& keysDown) {
    // The whole key set is replaced, so keys already held count from the start. From here on of()
    // ignores both the notices and the sample.
    tracking = true;
    trackedDown = keysDown;
}

void ModifierKeys::noteKey(int xKeycode, bool pressed) {
    if (xKeycode <= 0 || xKeycode >= static_cast<int>(trackedDown.size() * 8)) {
        return;
    }
    // One bit per X key, as in KeysDown: key 50 is bit 2 of byte 6. The range check above keeps
    // the index within the 32 bytes.
    const char bit = static_cast<char>(1 << (xKeycode % 8));
    char& byte = trackedDown[xKeycode / 8];
    byte = static_cast<char>(pressed ? byte | bit : byte & ~bit);
}

std::set<unsigned int> ModifierKeys::of(unsigned int state, const KeysDown* keysDown,
                                        unsigned int ownKey, const Keymap& keymap) {
    std::set<unsigned int> down;
    for (std::size_t index = 0; index < modifierKeys.size(); ++index) {
        const ModifierKey& modifier = modifierKeys[index];
        // AltGr on the right Alt key: each side has a bit of its own, which says it all.
        const unsigned int rightMask =
            modifier.right == rightAltKeyCode ? keymap.rightAltMask() : modifier.mask;
        if (rightMask != modifier.mask) {
            for (const auto& [mask, side] :
                 {std::pair{modifier.mask, modifier.left}, std::pair{rightMask, modifier.right}}) {
                if ((state & mask) != 0 && side != ownKey) {
                    down.insert(side);
                }
            }
            continue;
        }
        if ((state & modifier.mask) == 0) {
            continue;
        }
        const auto isSideDown = [&](unsigned int side, std::size_t noticed) {
            if (side == ownKey) {
                return false;
            }
            const int xKeycode = keymap.xKeycodeFor(side);
            if (tracking) {
                return isDown(&trackedDown, xKeycode);
            }
            return noticedDown[index][noticed] || isDown(keysDown, xKeycode);
        };
        const bool left = isSideDown(modifier.left, 0);
        const bool right = isSideDown(modifier.right, 1);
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

bool ModifierKeys::isDown(const KeysDown* keysDown, int xKeycode) {
    return keysDown != nullptr && xKeycode > 0 &&
           ((*keysDown)[xKeycode / 8] & (1 << (xKeycode % 8))) != 0;
}

} // namespace korva::platform::Linux
