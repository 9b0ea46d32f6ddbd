#pragma once

#include "keys/KeyCombination.h"

#include <map>
#include <utility>
#include <vector>

namespace korva::platform::Linux {

// One XGrabKey or XUngrabKey on the root window. modifiers is AnyModifier or a mask that the
// caller repeats for each lock-key state.
struct GrabRequest {
    bool grab;
    int keycode;
    unsigned int modifiers;

    bool operator==(const GrabRequest& other) const;
};

// What this connection has grabbed, per X key code, and which bound combinations need it.
// The server keeps a client's grabs of one key apart by modifiers but lets an AnyModifier
// ungrab remove all of them, and an ungrab of one mask under an AnyModifier grab cuts that
// mask out of it: the table answers each change with the requests that leave every other
// combination's grab as it was.
class GrabTable {
public:
    // For a combination that holds no grab yet. Nothing when the key already has a grab with
    // these modifiers.
    std::vector<GrabRequest> add(const KeyCombination& combination, int keycode,
                                 unsigned int modifiers);
    // Nothing when the combination holds no grab, or another one needs the same grab.
    std::vector<GrabRequest> remove(const KeyCombination& combination);
    // Everything this table grabbed, one AnyModifier ungrab per key.
    std::vector<GrabRequest> clear();
    bool holds(const KeyCombination& combination) const;
    // Whether the key has a grab with these modifiers; with any.
    bool inForce(int keycode, unsigned int modifiers) const;
    bool grabsKey(int keycode) const;
    // The combinations whose grabs are on the key, each with its modifiers.
    std::vector<std::pair<KeyCombination, unsigned int>> holdersOn(int keycode) const;

private:
    struct Grab {
        int keycode;
        unsigned int modifiers;
    };

    std::map<KeyCombination, Grab> holders;
    // Per X key code and modifiers: how many holders need that grab.
    std::map<int, std::map<unsigned int, unsigned int>> grabs;
};

} // namespace korva::platform::Linux
