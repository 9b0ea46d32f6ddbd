// Asking the server which key states another client holds: each probe grabs a state and lets
// go of it at once, so the engine itself never holds one of them afterwards.

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyGrabs.h"
#include "keyboard/QuietErrors.h"

#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace korva::platform::Linux {

namespace {

using Clock = std::chrono::steady_clock;

// How long one of the desktop's kept shortcuts may stay free while it holds all the others.
constexpr auto keptLostAfter = std::chrono::milliseconds(200);

} // namespace

std::vector<KeyChord> KeyGrabs::heldElsewhere(const std::vector<KeyChord>& chords) {
    std::vector<std::pair<KeyChord, std::pair<int, unsigned int>>> asked;
    KeyStates states;
    {
        DisplayLock displayLock(display, systemApi);
        for (const KeyChord& chord : chords) {
            if (const std::optional<std::pair<int, unsigned int>> state = lockedStateOf(chord)) {
                asked.emplace_back(chord, *state);
                states[state->first].insert(state->second);
            }
        }
    }
    if (states.empty()) {
        return {};
    }
    const KeyStates held = heldByOthers(states, true);
    std::vector<KeyChord> found;
    for (const auto& [chord, state] : asked) {
        const auto key = held.find(state.first);
        if (key != held.end() && key->second.count(state.second) != 0) {
            found.push_back(chord);
        }
    }
    return found;
}

// A probe of a kept shortcut that lands between the desktop's ungrab and grab of it takes that
// state from the desktop until the unlock (Cinnamon's Ctrl+Alt+End, 2 of 40 locks at a load of
// 60): muffin grabs the key's other states, and that one stays free. Within one of muffin's
// passes, the last of them comes some milliseconds after the others, not this long after.
bool KeyGrabs::keptHeld(KeptStates& kept) {
    if (kept.asked.empty()) {
        return true;
    }
    const KeyStates held = heldByOthers(kept.asked, true);
    std::vector<std::pair<int, unsigned int>> free;
    for (const auto& [keycode, states] : kept.asked) {
        const auto key = held.find(keycode);
        for (unsigned int state : states) {
            if (key == held.end() || key->second.count(state) == 0) {
                free.emplace_back(keycode, state);
            }
        }
    }
    if (free.size() != 1) {
        kept.aloneFree.reset();
        return free.empty();
    }
    const Clock::time_point now = Clock::now();
    if (kept.aloneFree != free.front()) {
        kept.aloneFree = free.front();
        kept.aloneFreeSince = now;
    } else if (now - kept.aloneFreeSince >= keptLostAfter) {
        const auto [keycode, state] = free.front();
        kept.asked[keycode].erase(state);
        if (kept.asked[keycode].empty()) {
            kept.asked.erase(keycode);
        }
        kept.aloneFree.reset();
    }
    return false;
}

KeyGrabs::KeyStates KeyGrabs::heldByOthers(const KeyStates& states, bool core) {
    KeyStates held = heldForXInput(states);
    if (core) {
        for (const auto& [keycode, refused] : heldForCore(states)) {
            held[keycode].insert(refused.begin(), refused.end());
        }
    }
    return held;
}

// Only where the server offers XInput 2: a desktop can grab so only there.
KeyGrabs::KeyStates KeyGrabs::heldForXInput(const KeyStates& freed) {
    KeyStates held;
    if (!xinput) {
        return held;
    }
    DisplayLock displayLock(display, systemApi);
    for (const auto& [keycode, states] : freed) {
        const std::vector<unsigned int> asked(states.begin(), states.end());
        const std::vector<unsigned int> refusedStates =
            systemApi->XIGrabKeycode(display, keycode, rootWindow, asked);
        systemApi->XIUngrabKeycode(display, keycode, rootWindow, asked);
        if (!refusedStates.empty()) {
            held[keycode].insert(refusedStates.begin(), refusedStates.end());
        }
    }
    // The last probe is let go now, not with the next request.
    systemApi->Flush(display);
    return held;
}

// Grabbed and let go at once; the lock holds none of these states itself.
KeyGrabs::KeyStates KeyGrabs::heldForCore(const KeyStates& states) {
    DisplayLock displayLock(display, systemApi);
    std::map<unsigned long, std::pair<int, unsigned int>> sent;
    for (const auto& [keycode, asked] : states) {
        for (unsigned int state : asked) {
            sent[systemApi->XNextRequest(display)] = {keycode, state};
            systemApi->GrabKey(display, keycode, state, rootWindow, False, GrabModeAsync,
                               GrabModeAsync);
            systemApi->UngrabKey(display, keycode, state, rootWindow);
        }
    }
    {
        const QuietErrors quiet(*systemApi, display);
        systemApi->Sync(display, false);
    }
    KeyStates held;
    for (const XRequestError& error : systemApi->TakeErrors(display)) {
        const auto probe = sent.find(error.serial);
        if (error.errorCode == BadAccess && probe != sent.end()) {
            held[probe->second.first].insert(probe->second.second);
        }
    }
    return held;
}

} // namespace korva::platform::Linux
