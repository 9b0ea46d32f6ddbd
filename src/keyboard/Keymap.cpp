#include "keyboard/Keymap.h"

#include "keys/KeyCodes.h"
#include "keys/ModifierMasks.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace korva::platform::Linux {

namespace {

// The modifier bits of an X key in the modifier mapping.
unsigned int keyBitsOf(const XModifierKeymap& mapping, unsigned char keycode) {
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

// The modifier bits of the key that produces keysym.
unsigned int modifierBitsOf(ISystemApi& systemApi, Display* display, const XModifierKeymap& mapping,
                            unsigned long keysym) {
    const unsigned char keycode = systemApi.KeysymToKeycode(display, keysym);
    return keycode == 0 ? 0 : keyBitsOf(mapping, keycode);
}

// The X keys by XKB's names for their places ("RALT", "AC10"); none when XKB does not say.
std::map<std::string, int> xkbKeyPlaces(ISystemApi& systemApi, Display* display) {
    const auto free = [&systemApi](XkbDescPtr keyboard) {
        systemApi.XkbFreeKeyboard(keyboard, 0, true);
    };
    std::unique_ptr<XkbDescRec, decltype(free)> keyboard(
        systemApi.XkbGetMap(display, 0, XkbUseCoreKbd), free);
    std::map<std::string, int> places;
    if (!keyboard || !systemApi.XkbGetNames(display, XkbKeyNamesMask, keyboard.get()) ||
        keyboard->names == nullptr || keyboard->names->keys == nullptr) {
        return places;
    }
    for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
        const char* name = keyboard->names->keys[keycode].name;
        const std::size_t length = strnlen(name, XkbKeyNameLength);
        if (length != 0) {
            places.emplace(std::string(name, length), keycode);
        }
    }
    return places;
}

} // namespace

Keymap::Keymap(ISystemApi& systemApi, Display* display) : rightAltBits(Mod1Mask) {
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

    const std::map<std::string, int> places = xkbKeyPlaces(systemApi, display);
    addExtendedKeys(systemApi, display, places);

    // Where the right Alt key is AltGr, it is 165 all the same, with AltGr's modifier bit. Only
    // a keyboard without Alt_R can be such.
    const auto rightAltPlace = places.find("RALT");
    const int rightAlt = xKeycodes[rightAltKeyCode] == 0 && rightAltPlace != places.end()
                             ? rightAltPlace->second
                             : 0;
    const bool rightAltIsAltGr =
        rightAlt > 0 && rightAlt < static_cast<int>(keyCodes.size()) &&
        systemApi.KeycodeToKeysym(display, static_cast<unsigned char>(rightAlt), 0, 0) ==
            XK_ISO_Level3_Shift;

    // Caps Lock's bit and the bits that carry Num Lock and Scroll Lock in this keymap.
    unsigned int lockModifierMask = LockMask;
    if (XModifierKeymap* modifiers = systemApi.GetModifierMapping(display)) {
        lockModifierMask |= modifierBitsOf(systemApi, display, *modifiers, XK_Num_Lock) |
                            modifierBitsOf(systemApi, display, *modifiers, XK_Scroll_Lock);
        // XKB layouts often leave the key itself out of the modifier mapping and let its action
        // set the bit of another AltGr key (de and fr: the virtual key LVL3 on Mod5).
        unsigned int altGrBits = 0;
        if (rightAltIsAltGr) {
            altGrBits = keyBitsOf(*modifiers, static_cast<unsigned char>(rightAlt));
            if (altGrBits == 0) {
                altGrBits = modifierBitsOf(systemApi, display, *modifiers, XK_ISO_Level3_Shift);
            }
        }
        if (altGrBits != 0) {
            xKeycodes[rightAltKeyCode] = static_cast<unsigned char>(rightAlt);
            keyCodes[rightAlt] = rightAltKeyCode;
            rightAltBits = altGrBits;
        }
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

// A key Windows numbers by its place goes there, and by its keysym where XKB names no such place.
// On an X key that a key code of the first table already names, it is the other key code.
void Keymap::addExtendedKeys(ISystemApi& systemApi, Display* display,
                             const std::map<std::string, int>& places) {
    for (const auto& [keyCode, key] : extendedKeyCodes) {
        int xKeycode = 0;
        if (key.xkbName != nullptr) {
            const auto place = places.find(key.xkbName);
            xKeycode = place == places.end() ? 0 : place->second;
        }
        if (xKeycode == 0 && (key.xkbName == nullptr || places.empty())) {
            xKeycode = systemApi.KeysymToKeycode(display, key.keysym);
        }
        if (xKeycode <= 0 || xKeycode >= static_cast<int>(keyCodes.size()) ||
            keyCode >= xKeycodes.size()) {
            continue;
        }
        xKeycodes[keyCode] = static_cast<unsigned char>(xKeycode);
        unsigned char& named = keyCodes[xKeycode];
        (named == 0 ? named : otherKeyCodes[xKeycode]) = static_cast<unsigned char>(keyCode);
    }
}

int Keymap::xKeycodeFor(unsigned int keyCode) const {
    return keyCode < xKeycodes.size() ? xKeycodes[keyCode] : 0;
}

bool Keymap::grabsLike(const Keymap& other) const {
    return xKeycodes == other.xKeycodes && lockModifierStates == other.lockModifierStates &&
           rightAltBits == other.rightAltBits;
}

unsigned int Keymap::keyCodeFor(int xKeycode) const {
    return xKeycode >= 0 && xKeycode < static_cast<int>(keyCodes.size()) ? keyCodes[xKeycode] : 0;
}

unsigned int Keymap::otherKeyCodeFor(int xKeycode) const {
    return xKeycode >= 0 && xKeycode < static_cast<int>(otherKeyCodes.size())
               ? otherKeyCodes[xKeycode]
               : 0;
}

} // namespace korva::platform::Linux
