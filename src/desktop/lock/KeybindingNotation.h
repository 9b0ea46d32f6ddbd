#pragma once

#include "keys/KeyChord.h"

#include <optional>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// How one kind of setting writes its shortcuts: which keys the store's tool takes, whether a
// value is a list whose entries go one by one, and which combination an entry or a value is
// on. The lock's rules ask only this; a new store brings one notation of its own.
class KeybindingNotation {
public:
    virtual ~KeybindingNotation() = default;

    // Whether key may travel to the store's tool as it takes keys.
    virtual bool isUsableKey(const std::string& key) const = 0;
    // Whether a value is a list that loses the colliding entries; else a setting is freed
    // whole, by writing its schema's disabledText.
    virtual bool holdsLists() const = 0;

    // Of a list, as the store prints it: whether entry is on chord.
    virtual bool entryIsOn(const std::string& /*entry*/, const KeyChord& /*chord*/) const {
        return false;
    }
    // Of a list: the combination entry is on, where the notation names one.
    virtual std::optional<KeyChord> chordOfEntry(const std::string& /*entry*/) const {
        return std::nullopt;
    }
    // Of a setting that is no list: the combination it holds a shortcut on.
    virtual std::optional<KeyChord> chordOf(const std::string& /*key*/,
                                            const std::string& /*value*/) const {
        return std::nullopt;
    }
    // The same, for a notation whose one setting can hold shortcuts on several combinations.
    virtual std::vector<KeyChord> chordsOf(const std::string& key, const std::string& value) const {
        const std::optional<KeyChord> chord = chordOf(key, value);
        return chord ? std::vector<KeyChord>{*chord} : std::vector<KeyChord>{};
    }
};

} // namespace korva::platform::Linux
