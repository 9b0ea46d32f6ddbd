// The grabs of KeyboardApi: the requests each binding makes, and what the server answers.

#include "keyboard/KeyboardApi.h"
#include "keyboard/QuietErrors.h"
#include "keyboard/RefusedGrabs.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <iterator>

namespace korva::platform::Linux {

namespace {

constexpr long keyEventMask = KeyPressMask | KeyReleaseMask;
// Every state of the eight modifier bits: what AnyModifier stands for.
constexpr unsigned int modifierStates = 256;

void reportNoKey(const char* what, const KeyCombination& combination) {
    writeDiagnosticLine(std::string("[KeyboardApi] Skipped ") + what + " of key " +
                        std::to_string(combination.KeyCode()) +
                        ": no key of the keyboard produces it");
}

} // namespace

// Key code 0 in a grab means AnyKey: such a combination would take the whole keyboard.
void KeyboardApi::grab(const KeyCombination& combination) {
    const int xKeycode = keymap->xKeycodeFor(combination.KeyCode());
    if (xKeycode == 0) {
        reportNoKey("grab", combination);
        return;
    }
    send(grabs.add(combination, xKeycode,
                   ModifierKeys::maskOf(combination.ModifierKeyCodes(), *keymap)));
}

void KeyboardApi::ungrab(const KeyCombination& combination) {
    if (!grabs.holds(combination)) {
        reportNoKey("ungrab", combination);
        return;
    }
    send(grabs.remove(combination));
}

void KeyboardApi::send(const std::vector<GrabRequest>& requests) {
    for (const GrabRequest& request : requests) {
        // The server adds the lock keys' bits to the state, and a grab matches only the exact
        // state: so a grab with modifiers is repeated for each lock state.
        static const std::vector<unsigned int> anyState{0};
        const auto& lockStates = request.modifiers == AnyModifier ? anyState : keymap->lockStates();
        for (unsigned int lockState : lockStates) {
            if (request.grab) {
                grabKey(request.keycode, request.modifiers | lockState);
            } else {
                systemApi->UngrabKey(display, request.keycode, request.modifiers | lockState,
                                     rootWindow);
            }
        }
    }
}

void KeyboardApi::grabKey(int keycode, unsigned int modifiers) {
    unansweredGrabs.push_back({systemApi->XNextRequest(display), keycode, modifiers});
    // The keyboard waits for answerGrab, which lets a press that no binding takes go on.
    systemApi->GrabKey(display, keycode, modifiers, rootWindow, False, GrabModeAsync, GrabModeSync);
}

void KeyboardApi::grabBindings(const std::set<KeyCombination>& later) {
    lockWindows.open(systemApi->XNextRequest(display));
    // Once for the connection: the selection stays until the display is closed, and selecting
    // it again makes the server send other clients on the root window a release too many.
    if (!rootWindowSelected) {
        systemApi->SelectInput(display, rootWindow, keyEventMask);
        rootWindowSelected = true;
    }
    for (const auto& binding : bindings) {
        if (later.count(binding.first) == 0) {
            grab(binding.first);
        }
    }
    locked = true;
    settleAndWake();
}

void KeyboardApi::settleAndWake() {
    systemApi->Sync(display, false);
    answerRefusals();
    eventWait.wake();
}

void KeyboardApi::answerRefusals() { reportRefusals(withStatesOneByOne(takeRefusals())); }

KeyboardApi::KeyStates KeyboardApi::withStatesOneByOne(KeyStates refused) {
    // An AnyModifier grab is refused whole where another client holds the key under one
    // modifier state: the states the other client does not hold are still to be had. The
    // one-by-one grabs' answers can bring other refusals read meanwhile.
    for (;;) {
        std::vector<int> refusedWithAnyModifier;
        for (auto& [keycode, states] : refused) {
            if (states.erase(AnyModifier) != 0 && grabs.inForce(keycode, AnyModifier)) {
                refusedWithAnyModifier.push_back(keycode);
            }
        }
        if (refusedWithAnyModifier.empty()) {
            break;
        }
        grabStatesOneByOne(refusedWithAnyModifier, refused);
    }
    return refused;
}

void KeyboardApi::reportRefusals(const KeyStates& refused) {
    for (const auto& [keycode, states] : refused) {
        for (unsigned int modifiers : refusedCombinations(states, lockBits())) {
            writeDiagnosticLine(refusedGrabLine(keymap->keyCodeFor(keycode), keycode, modifiers));
        }
    }
}

unsigned int KeyboardApi::lockBits() const {
    unsigned int bits = 0;
    for (unsigned int lockState : keymap->lockStates()) {
        bits |= lockState;
    }
    return bits;
}

// Errors of other requests were reported by the handler and need nothing more. The errors
// and the serial the server is known to have reached are read under one display lock, so no
// answer comes between them.
KeyboardApi::KeyStates KeyboardApi::takeRefusals() {
    KeyStates refused;
    for (const XRequestError& error : systemApi->TakeErrors(display)) {
        const auto grab = std::lower_bound(
            unansweredGrabs.begin(), unansweredGrabs.end(), error.serial,
            [](const SentGrab& sent, unsigned long serial) { return sent.serial < serial; });
        if (error.errorCode == BadAccess && grab != unansweredGrabs.end() &&
            grab->serial == error.serial) {
            refused[grab->keycode].insert(grab->modifiers);
        }
    }
    const unsigned long answered = systemApi->XLastKnownRequestProcessed(display);
    while (!unansweredGrabs.empty() && unansweredGrabs.front().serial <= answered) {
        unansweredGrabs.pop_front();
    }
    // The refusal of a grab undone since (by an unbind or an unlock before it was read) needs
    // no answer: states grabbed now would stay with no binding to ungrab them.
    for (auto entry = refused.begin(); entry != refused.end();) {
        entry = grabs.grabsKey(entry->first) ? std::next(entry) : refused.erase(entry);
    }
    return refused;
}

// The handler's line was printed for the refused AnyModifier grab; the refusals here are
// reported by the lines of answerRefusals, which name the modifiers.
void KeyboardApi::grabStatesOneByOne(const std::vector<int>& keycodes, KeyStates& refused) {
    {
        const QuietErrors quiet(*systemApi, display);
        for (int keycode : keycodes) {
            for (unsigned int state = 0; state < modifierStates; ++state) {
                grabKey(keycode, state);
            }
        }
        systemApi->Sync(display, false);
    }
    for (auto& [keycode, states] : takeRefusals()) {
        refused[keycode].insert(states.begin(), states.end());
    }
}

void KeyboardApi::flushAndWake() {
    systemApi->Flush(display);
    eventWait.wake();
}

void KeyboardApi::syncAndWake() {
    systemApi->Sync(display, false);
    eventWait.wake();
}

} // namespace korva::platform::Linux
