#include "keyboard/Keymap.h"

#include "keyboard/KeyCodes.h"

#include <X11/keysym.h>

namespace korva::platform::Linux {

namespace {

// The modifier bits of the keys that produce keysym in the modifier mapping.
unsigned int modifierBitsOf(ISystemApi& systemApi, Display* display,
                            const XModifierKeymap& mapping, unsigned long keysym) {
    const unsigned char keycode = systemApi.KeysymToKeycode(display, keysym);
    if (keycode == 0) {
        return 0;
    }
    unsigned int bits = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < mapping.max_keypermod; ++slot) {
            if (mapping.modifiermap[modifier * mapping.max_keypermod + slot] == keycode) {
                bits |= 1u << modifier;
            }
        }
    }
    return bits;
}

} // namespace

Keymap::Keymap(ISystemApi& systemApi, Display* display) {
    for (const auto& [keyCode, keysym] : keyCode2XKCode) {
        const unsigned char xKeycode = systemApi.KeysymToKeycode(display, keysym);
        if (xKeycode == 0 || keyCode >= xKeycodes.size()) {
            continue;
        }
        xKeycodes[keyCode] = xKeycode;
        unsigned char& named = keyCodes[xKeycode];
        if (named == 0) {
            named = static_cast<unsigned char>(keyCode);
            continue;
        }
        // Two key codes on one X key (a keypad key's two levels, say): the key's first level
        // decides, then the smaller key code, so the choice never depends on table order.
        const unsigned long firstLevel = systemApi.KeycodeToKeysym(display, xKeycode, 0, 0);
        const bool thisIsFirstLevel = firstLevel == keysym;
        const bool otherIsFirstLevel = firstLevel == keySymForKeyCode(named);
        if (thisIsFirstLevel || (!otherIsFirstLevel && keyCode < named)) {
            named = static_cast<unsigned char>(keyCode);
        }
    }

    // Caps Lock's bit and the bits that carry Num Lock and Scroll Lock in this keymap.
    unsigned int lockModifierMask = LockMask;
    if (XModifierKeymap* modifiers = systemApi.GetModifierMapping(display)) {
        lockModifierMask |= modifierBitsOf(systemApi, display, *modifiers, XK_Num_Lock) |
                            modifierBitsOf(systemApi, display, *modifiers, XK_Scroll_Lock);
        systemApi.FreeModifiermap(modifiers);
    }
    // Every subset of the lock bits, none first.
    lockModifierStates = {0};
    for (unsigned int bit = 1; bit != 0 && bit <= lockModifierMask; bit <<= 1) {
        if ((lockModifierMask & bit) == 0) {
            continue;
        }
        const std::size_t existing = lockModifierStates.size();
        for (std::size_t index = 0; index < existing; ++index) {
            lockModifierStates.push_back(lockModifierStates[index] | bit);
        }
    }
}

int Keymap::xKeycodeFor(unsigned int keyCode) const {
    return keyCode < xKeycodes.size() ? xKeycodes[keyCode] : 0;
}

bool Keymap::grabsLike(const Keymap& other) const {
    return xKeycodes == other.xKeycodes && lockModifierStates == other.lockModifierStates;
}

unsigned int Keymap::keyCodeFor(int xKeycode) const {
    return xKeycode >= 0 && xKeycode < static_cast<int>(keyCodes.size()) ? keyCodes[xKeycode] : 0;
}

} // namespace korva::platform::Linux
