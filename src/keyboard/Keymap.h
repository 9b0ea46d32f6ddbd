#pragma once

#include "system/x11/ISystemApi.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The keyboard as the server maps it now, in the terms of the key table: which X key carries
// each key code, which key code an X key is dispatched as, and the modifier bits the lock keys
// add to every state. Built under the display lock; rebuilt after every mapping change.
class Keymap {
public:
    Keymap(ISystemApi& systemApi, Display* display);

    // 0 when no key of the keyboard produces the key code's keysym, on any level.
    int xKeycodeFor(unsigned int keyCode) const;
    // 0 when the X key carries no keysym of the key table.
    unsigned int keyCodeFor(int xKeycode) const;
    // The second key code on the X key (Print Screen, 44, on the key of Print, 42), or 0: a key
    // event is this one's where no binding is keyCodeFor's.
    unsigned int otherKeyCodeFor(int xKeycode) const;
    // Every state that Caps Lock, Num Lock and Scroll Lock can add to a grab's modifiers,
    // starting with none; a grab is repeated for each so that the lock keys do not defeat it.
    const std::vector<unsigned int>& lockStates() const { return lockModifierStates; }
    // The modifier bit that the right Alt key (165) sets: Mod1 as Alt, or AltGr's own bit where
    // the layout makes that key AltGr (ISO_Level3_Shift), as German and French layouts do.
    unsigned int rightAltMask() const { return rightAltBits; }
    // Whether grabs made on one keymap are the ones the other needs.
    bool grabsLike(const Keymap& other) const;

private:
    void addExtendedKeys(ISystemApi& systemApi, Display* display,
                         const std::map<std::string, int>& places);

    // Both numberings fit a byte: X key codes are 8 to 255, and so are the key table's codes.
    std::array<unsigned char, 256> xKeycodes{};
    std::array<unsigned char, 256> keyCodes{};
    std::array<unsigned char, 256> otherKeyCodes{};
    std::vector<unsigned int> lockModifierStates;
    unsigned int rightAltBits;
};

} // namespace korva::platform::Linux
