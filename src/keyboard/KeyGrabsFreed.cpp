// The grabs on combinations whose desktop shortcuts a lock has just switched
// off. A desktop lets go of a key only some milliseconds after its setting changes (Xfce's
// xfwm4 works the changes off one after the other, 11-20 ms each), and one that grabs with
// XInput 2 (Cinnamon's Muffin, GNOME's Mutter) keeps a key typed meanwhile although the
// engine's core grab was granted. So the refused states are asked for again and the freed
// states tried with XInput 2 grabs, in short steps, until the desktop has let go or the limit
// has passed.
//
// A grab that lands while a desktop grabs all its keys anew takes the key from it for good.
// That costs the desktop nothing for a key it gives up (and the unlock, which ungrabs before
// the settings come back, gives it back with them), and a combination with modifiers that is
// no shortcut the lock freed is none the desktop holds under those modifiers. But a key bound
// without modifiers is grabbed in every state, the desktop's own Ctrl+F1 included: so such a
// binding is grabbed only once every shortcut the lock switched off has been let go of, and
// has stayed so for a while, when the desktop is done. A desktop's shortcut on a modifier key
// alone (Cinnamon's menu key, Super) is the other exception: its grab takes the modifier's
// press, and with it every binding typed with that modifier, so it is waited for the same way.
//
// A desktop that grabs all its keys anew after a change lets go of all of them first, and
// under load its pass can take hundreds of milliseconds, with a key it has just let go of
// still to come where it read its settings before the last change (Cinnamon's Muffin grabs
// Super+D again so, and lets go of it for good only in the next pass). A key free in such a
// pass is not let go of: so where the desktop holds shortcuts the lock leaves on, the freed
// keys count as let go only while all of those are held too.

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyGrabs.h"
#include "keyboard/ModifierKeys.h"
#include "keyboard/QuietErrors.h"
#include "keys/KeyChords.h"

#include <X11/Xutil.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>

namespace korva::platform::Linux {

namespace {

using Clock = std::chrono::steady_clock;

// Measured here: Cinnamon lets go of a key 40-60 ms after its setting changed, but of its first
// media key after it started (Ctrl+Alt+T, the terminal) only after 0.77 s; so the limit leaves
// room for that on a loaded machine too. It is waited for in full only where a key stays
// another client's.
constexpr auto freedKeysLimit = std::chrono::milliseconds(1500);
constexpr auto retryStep = std::chrono::milliseconds(2);
// Longer than one of a desktop's grabs of all its keys anew.
constexpr auto quietPeriod = std::chrono::milliseconds(20);
// Longer than the time between two of them: xfwm4 works off changes one after the other, 11-20
// ms each, and a probe that took a key from one of its grabs finds the key free until the
// next.
constexpr auto desktopDoneQuietPeriod = std::chrono::milliseconds(60);

// The state a desktop's shortcut of this mask holds: a shortcut without modifiers holds the
// key with none. AnyModifier is no bit of a state, and the server answers a grab of it with
// other bits set with BadValue.
unsigned int heldState(unsigned int mask) { return mask == AnyModifier ? 0 : mask; }

} // namespace

void KeyGrabs::grabJustFreed(const std::vector<KeyCombination>& freed,
                             const std::vector<KeyChord>& switchedOff,
                             const std::vector<KeyCombination>& alone,
                             const std::vector<KeyChord>& kept) {
    if (freed.empty() && switchedOff.empty() && alone.empty()) {
        return;
    }
    const Clock::time_point deadline = Clock::now() + freedKeysLimit;
    KeyStates freedStates;
    KeyStates refused;
    KeyStates keptStates;
    {
        DisplayLock displayLock(display, systemApi);
        for (const KeyChord& chord : kept) {
            if (const std::optional<std::pair<int, unsigned int>> state = lockedStateOf(chord)) {
                keptStates[state->first].insert(state->second);
            }
        }
        for (const KeyCombination& combination : freed) {
            if (table.holds(combination)) {
                continue;
            }
            addFreedStates(currentKeymap.xKeycodeFor(combination.KeyCode()),
                           ModifierKeys::maskOf(combination.ModifierKeyCodes(), currentKeymap),
                           freedStates);
            grab(combination);
        }
        refused = quietRefusals();
    }
    for (KeyStates waiting = freedAmong(refused, freedStates);
         !waiting.empty() && Clock::now() < deadline; waiting = freedAmong(refused, freedStates)) {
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
    for (const auto& [keycode, states] :
         waitUntilFree(freedStates, false, deadline, quietPeriod, keptStates)) {
        refused[keycode].insert(states.begin(), states.end());
    }
    if (!switchedOff.empty() || !alone.empty()) {
        // Until the desktop is done, a grab in every state could take one it keeps, and its
        // grab of a modifier key alone takes the press of every binding typed with it. What it
        // switched off is asked for with every lock key on, which nobody types: should a probe
        // land while the desktop grabs all its keys anew, that state alone is lost to it, and
        // only until the unlock gives the desktop its settings back.
        KeyStates switchedOffStates;
        {
            DisplayLock displayLock(display, systemApi);
            for (const KeyChord& chord : switchedOff) {
                const int keycode = systemApi->KeysymToKeycode(display, chord.keysym);
                const unsigned int mask =
                    ModifierKeys::maskOf(modifierKeyCodesOf(chord), currentKeymap);
                if (keycode != 0 && IsModifierKey(chord.keysym) && mask == AnyModifier) {
                    // A modifier key alone is typed in the states without lock keys too, and
                    // the desktop may let go of those after the one asked for otherwise.
                    addFreedStates(keycode, mask, switchedOffStates);
                } else if (keycode != 0) {
                    switchedOffStates[keycode].insert(heldState(mask) | lockBits());
                }
            }
        }
        waitUntilFree(switchedOffStates, true, deadline, desktopDoneQuietPeriod, keptStates);
        DisplayLock displayLock(display, systemApi);
        for (const KeyCombination& combination : alone) {
            if (!table.holds(combination)) {
                grab(combination);
            }
        }
        systemApi->Sync(display, false);
        for (const auto& [keycode, states] : withStatesOneByOne(takeRefusals())) {
            refused[keycode].insert(states.begin(), states.end());
        }
    }
    DisplayLock displayLock(display, systemApi);
    reportRefusals(refused);
    // The last XInput 2 grab's release is in force before a key typed after the call.
    systemApi->Sync(display, false);
}

void KeyGrabs::addFreedStates(int xKeycode, unsigned int mask, KeyStates& states) const {
    if (xKeycode == 0) {
        return;
    }
    // A key bound alone was freed with no modifiers: the desktop keeps the others.
    for (unsigned int lockState : currentKeymap.lockStates()) {
        states[xKeycode].insert(heldState(mask) | lockState);
    }
}

// A desktop that grabs with XInput 2 grabs all its keys anew after a change, in a burst
// (Cinnamon removes and adds each of its media keys in turn, each time so, after it has grabbed
// all of them anew for its window manager's own), and a probe that lands between its ungrab and
// its grab of a key it still holds finds it free. So the keys must stay free for a while.
KeyGrabs::KeyStates KeyGrabs::waitUntilFree(const KeyStates& states, bool core,
                                            Clock::time_point deadline, Clock::duration quietFor,
                                            const KeyStates& kept) {
    const auto held = [&] { return heldByOthers(states, core); };
    if (states.empty()) {
        return {};
    }
    KeptStates keptAsked{kept, std::nullopt, {}};
    KeyStates stillHeld = held();
    Clock::time_point lastHeld = Clock::now();
    while (Clock::now() < deadline && (!stillHeld.empty() || Clock::now() - lastHeld < quietFor)) {
        std::this_thread::sleep_for(retryStep);
        stillHeld = held();
        // The kept shortcuts are asked only once the others are free, to be grabbed as
        // seldom as can be: a probe that lands between the desktop's ungrab and grab of one
        // takes that state from it, until the unlock.
        if (!stillHeld.empty() || !keptHeld(keptAsked)) {
            lastHeld = Clock::now();
        }
    }
    return stillHeld;
}

std::optional<std::pair<int, unsigned int>> KeyGrabs::lockedStateOf(const KeyChord& chord) const {
    const int keycode = systemApi->KeysymToKeycode(display, chord.keysym);
    if (keycode == 0) {
        return std::nullopt;
    }
    return std::make_pair(
        keycode,
        heldState(ModifierKeys::maskOf(modifierKeyCodesOf(chord), currentKeymap)) | lockBits());
}

KeyGrabs::KeyStates KeyGrabs::quietRefusals() {
    {
        const QuietErrors quiet(*systemApi, display);
        systemApi->Sync(display, false);
    }
    return withStatesOneByOne(takeRefusals());
}

KeyGrabs::KeyStates KeyGrabs::freedAmong(const KeyStates& refused, const KeyStates& freed) const {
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

} // namespace korva::platform::Linux
