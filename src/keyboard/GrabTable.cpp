#include "keyboard/GrabTable.h"

#include <X11/X.h>

#include <set>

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
    holders.insert_or_assign(combination, Grab{keycode, modifiers});
    return requests;
}

std::vector<GrabRequest> GrabTable::remove(const KeyCombination& combination) {
    auto holder = holders.find(combination);
    if (holder == holders.end()) {
        return {};
    }
    const Grab released = holder->second;
    holders.erase(holder);
    if (inForce(released.keycode, released.modifiers)) {
        return {};
    }
    if (released.modifiers == AnyModifier) {
        // Takes every grab of the key with it: give back the ones still needed.
        std::vector<GrabRequest> requests{{false, released.keycode, AnyModifier}};
        std::set<unsigned int> stillNeeded;
        for (const auto& [other, grab] : holders) {
            if (grab.keycode == released.keycode) {
                stillNeeded.insert(grab.modifiers);
            }
        }
        for (unsigned int modifiers : stillNeeded) {
            requests.push_back({true, released.keycode, modifiers});
        }
        return requests;
    }
    if (inForce(released.keycode, AnyModifier)) {
        // Ungrabbing the mask would cut it out of the AnyModifier grab; the mask's own grab
        // stays until that one goes, which is harmless while it does.
        return {};
    }
    return {{false, released.keycode, released.modifiers}};
}

std::vector<GrabRequest> GrabTable::clear() {
    std::set<int> keycodes;
    for (const auto& [combination, grab] : holders) {
        keycodes.insert(grab.keycode);
    }
    holders.clear();
    std::vector<GrabRequest> requests;
    for (int keycode : keycodes) {
        requests.push_back({false, keycode, AnyModifier});
    }
    return requests;
}

bool GrabTable::holds(const KeyCombination& combination) const {
    return holders.count(combination) != 0;
}

bool GrabTable::inForce(int keycode, unsigned int modifiers) const {
    for (const auto& [combination, grab] : holders) {
        if (grab.keycode == keycode && grab.modifiers == modifiers) {
            return true;
        }
    }
    return false;
}

} // namespace korva::platform::Linux
