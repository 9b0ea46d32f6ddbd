// The grabs of KeyboardApi on combinations whose desktop shortcuts a lock has just switched
// off. A desktop lets go of a key only some milliseconds after its setting changes (Xfce's
// xfwm4 works the changes off one after the other, 11-20 ms each), and one that grabs with
// XInput 2 (Cinnamon's Muffin, GNOME's Mutter) keeps a key typed meanwhile although the
// engine's core grab was granted. So the refused states are asked for again and the freed
// states tried with XInput 2 grabs, in short steps, until the desktop has let go or the limit
// has passed.
//
// Only the states of the freed combinations are asked for again, never those of a key the
// desktop keeps: a grab that lands while a desktop grabs all its keys anew takes the key from
// it, which costs the desktop nothing for a key it gives up, and the unlock, which ungrabs
// before the settings come back, gives it back with them.

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyboardApi.h"
#include "keyboard/QuietErrors.h"

#include <chrono>
#include <thread>

namespace korva::platform::Linux {

namespace {

using Clock = std::chrono::steady_clock;

// Measured here: Cinnamon lets go of a key 40-60 ms after its setting changed, but of its first
// media key after it started (Ctrl+Alt+T, the terminal) only after 0.77 s; so the limit leaves
// room for that on a loaded machine too. It is waited for in full only where a key stays
// another client's.
constexpr auto freedKeysLimit = std::chrono::milliseconds(1500);
constexpr auto retryStep = std::chrono::milliseconds(2);
// Longer than the gap in one of those bursts: the slowest measured here, Cinnamon's first
// change of a media key after its start, freed the key 0.77 s after the write.
constexpr auto xInputQuietPeriod = std::chrono::milliseconds(25);

} // namespace

void KeyboardApi::grabJustFreed(const std::vector<KeyCombination>& combinations) {
    if (combinations.empty()) {
        return;
    }
    const Clock::time_point deadline = Clock::now() + freedKeysLimit;
    KeyStates freed;
    KeyStates refused;
    {
        DisplayLock displayLock(display, systemApi);
        for (const KeyCombination& combination : combinations) {
            if (grabs.holds(combination)) {
                continue;
            }
            const unsigned int mask = ModifierKeys::maskOf(combination.ModifierKeyCodes(), *keymap);
            // A key bound alone was freed with no modifiers: the desktop keeps the others.
            const unsigned int modifiers = mask == AnyModifier ? 0 : mask;
            if (const int xKeycode = keymap->xKeycodeFor(combination.KeyCode()); xKeycode != 0) {
                for (unsigned int lockState : keymap->lockStates()) {
                    freed[xKeycode].insert(modifiers | lockState);
                }
            }
            grab(combination);
        }
        refused = quietRefusals();
    }
    for (KeyStates waiting = freedAmong(refused, freed);
         !waiting.empty() && Clock::now() < deadline; waiting = freedAmong(refused, freed)) {
        std::this_thread::sleep_for(retryStep);
        DisplayLock displayLock(display, systemApi);
        for (const auto& [keycode, states] : waiting) {
            for (unsigned int state : states) {
                refused[keycode].erase(state);
                grabKey(keycode, state);
            }
        }
        for (const auto& [keycode, states] : quietRefusals()) {
            refused[keycode].insert(states.begin(), states.end());
        }
    }
    // A desktop that grabs with XInput 2 grabs all its keys anew after a change, in a burst
    // (Cinnamon removes and adds each of its media keys in turn, each time so), and a probe that
    // lands between its ungrab and its grab of a key it still holds finds it free. So where the
    // desktop was seen holding one, the keys must stay free for a while.
    KeyStates held = heldForXInput(freed);
    const bool grabsWithXInput = !held.empty();
    Clock::time_point lastHeld = Clock::now();
    while (Clock::now() < deadline &&
           (!held.empty() || (grabsWithXInput && Clock::now() - lastHeld < xInputQuietPeriod))) {
        std::this_thread::sleep_for(retryStep);
        held = heldForXInput(freed);
        if (!held.empty()) {
            lastHeld = Clock::now();
        }
    }
    for (const auto& [keycode, states] : held) {
        refused[keycode].insert(states.begin(), states.end());
    }
    DisplayLock displayLock(display, systemApi);
    reportRefusals(refused);
    // The last XInput 2 grab's release is in force before a key typed after the call.
    syncAndWake();
}

KeyboardApi::KeyStates KeyboardApi::quietRefusals() {
    {
        const QuietErrors quiet(*systemApi, display);
        systemApi->Sync(display, false);
    }
    return withStatesOneByOne(takeRefusals());
}

KeyboardApi::KeyStates KeyboardApi::freedAmong(const KeyStates& refused,
                                               const KeyStates& freed) const {
    KeyStates among;
    for (const auto& [keycode, states] : refused) {
        const auto freedStates = freed.find(keycode);
        if (freedStates == freed.end()) {
            continue;
        }
        for (unsigned int state : states) {
            if (freedStates->second.count(state) != 0) {
                among[keycode].insert(state);
            }
        }
    }
    return among;
}

// Only where the server offers XInput 2: a desktop can grab so only there.
KeyboardApi::KeyStates KeyboardApi::heldForXInput(const KeyStates& freed) {
    KeyStates held;
    if (rawKeyEventsOpcode < 0) {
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
    return held;
}

} // namespace korva::platform::Linux
