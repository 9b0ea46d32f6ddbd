/*
 * Keeps count of which combinations need which key grab, and answers each change with the requests
 * to send; it calls no X function itself. holders and grabs change together: a count in grabs is
 * the number of holders with that key and mask, and entries that reach zero are erased, so that
 * being listed means being in force.
 */
#include "keyboard/GrabTable.h"

#include <X11/X.h>

namespace korva::platform::Linux {

bool GrabRequest::operator==(const GrabRequest& other) const {
    return grab == other.grab && keycode == other.keycode && modifiers == other.modifiers;
}

std::vector<GrabRequest> GrabTable::add(const KeyCombination& combination, int keycode,
                                        unsigned int modifiers) {
    std::vector<GrabRequest> requests;
    if (!inForce(keycode, modifiers)) {
        requests.push_back({true, keycode, modifiers});
    }
    // emplace keeps an existing entry while the count below still rises, hence the rule that the
    // combination holds no grab yet.
    holders.emplace(combination, Grab{keycode, modifiers});
    ++grabs[keycode][modifiers];
    return requests;
}

std::vector<GrabRequest> GrabTable::remove(const KeyCombination& combination) {
    auto holder = holders.find(combination);
    if (holder == holders.end()) {
        return {};
    }
    // A copy, because erasing the holder invalidates the iterator.
    const Grab released = holder->second;
    holders.erase(holder);
    auto& keyGrabs = grabs[released.keycode];
    if (--keyGrabs[released.modifiers] != 0) {
        return {};
    }
    keyGrabs.erase(released.modifiers);
    // With AnyModifier and ControlMask held on key 38, removing the first gives an ungrab of
    // AnyModifier, then a new grab of ControlMask. The order matters: the ungrab would take an
    // earlier grab with it.
    if (released.modifiers == AnyModifier) {
        // Takes every grab of the key with it: give back the ones still needed.
        std::vector<GrabRequest> requests{{false, released.keycode, AnyModifier}};
        for (const auto& [modifiers, count] : keyGrabs) {
            requests.push_back({true, released.keycode, modifiers});
        }
        if (keyGrabs.empty()) {
            grabs.erase(released.keycode);
        }
        return requests;
    }
    if (inForce(released.keycode, AnyModifier)) {
        // Ungrabbing the mask would cut it out of the AnyModifier grab; the mask's own grab
        // stays until that one goes, which is harmless while it does.
        return {};
    }
    if (keyGrabs.empty()) {
        grabs.erase(released.keycode);
    }
    return {{false, released.keycode, released.modifiers}};
}

// The AnyModifier ungrab also takes the mask grabs that remove left on the server.
std::vector<GrabRequest> GrabTable::clear() {
    std::vector<GrabRequest> requests;
    for (const auto& [keycode, keyGrabs] : grabs) {
        requests.push_back({false, keycode, AnyModifier});
    }
    holders.clear();
    grabs.clear();
    return requests;
}

bool GrabTable::holds(const KeyCombination& combination) const {
    return holders.count(combination) != 0;
}

// Uses find, as operator[] would add an empty entry for the key and make grabsKey answer true.
bool GrabTable::inForce(int keycode, unsigned int modifiers) const {
    auto keyGrabs = grabs.find(keycode);
    return keyGrabs != grabs.end() && keyGrabs->second.count(modifiers) != 0;
}

bool GrabTable::grabsKey(int keycode) const { return grabs.count(keycode) != 0; }

// Walks all holders, since they are ordered by combination and not by key.
std::vector<std::pair<KeyCombination, unsigned int>> GrabTable::holdersOn(int keycode) const {
    std::vector<std::pair<KeyCombination, unsigned int>> found;
    for (const auto& [combination, grab] : holders) {
        if (grab.keycode == keycode) {
            found.emplace_back(combination, grab.modifiers);
        }
    }
    return found;
}

} // namespace korva::platform::Linux
