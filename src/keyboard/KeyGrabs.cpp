#include "keyboard/KeyGrabs.h"

#include "keyboard/ModifierKeys.h"
#include "keyboard/QuietErrors.h"
#include "keyboard/RefusedGrabs.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace korva::platform::Linux {

namespace {

constexpr long keyEventMask = KeyPressMask | KeyReleaseMask;
// Every state of the eight modifier bits: what AnyModifier stands for.
constexpr unsigned int modifierStates = 256;

std::string noKeyLine(const char* what, const KeyCombination& combination) {
    return std::string("[KeyboardApi] Skipped ") + what + " of key " +
           std::to_string(combination.KeyCode()) + ": no key of the keyboard produces it";
}

} // namespace

KeyGrabs::KeyGrabs(std::shared_ptr<ISystemApi> systemApi, Display* display,
                   unsigned long rootWindow, Keymap keymap, bool xinput)
    : systemApi(std::move(systemApi)), display(display), rootWindow(rootWindow), xinput(xinput),
      currentKeymap(std::move(keymap)) {}

bool KeyGrabs::replaceKeymap(Keymap current) {
    const bool grabsMove = !current.grabsLike(currentKeymap);
    currentKeymap = std::move(current);
    return grabsMove;
}

// Such a combination would take the whole keyboard.
void KeyGrabs::grab(const KeyCombination& combination) {
    const int xKeycode = currentKeymap.xKeycodeFor(combination.KeyCode());
    if (xKeycode == 0) {
        const std::string line = noKeyLine("grab", combination);
        writeDiagnosticLine(line);
        noteUntaken(combination, UntakenCombination::Reason::NoKey, line);
        return;
    }
    const unsigned int mask = ModifierKeys::maskOf(combination.ModifierKeyCodes(), currentKeymap);
    const std::vector<GrabRequest> requests = table.add(combination, xKeycode, mask);
    if (const auto refused = refusedGrabs.find({xKeycode, mask});
        requests.empty() && refused != refusedGrabs.end()) {
        noteUntaken(combination, UntakenCombination::Reason::AnotherClient, refused->second);
    }
    send(requests);
}

void KeyGrabs::ungrab(const KeyCombination& combination) {
    if (!table.holds(combination)) {
        writeDiagnosticLine(noKeyLine("ungrab", combination));
        return;
    }
    send(table.remove(combination));
    for (auto refused = refusedGrabs.begin(); refused != refusedGrabs.end();) {
        const auto [keycode, modifiers] = refused->first;
        refused =
            table.inForce(keycode, modifiers) ? std::next(refused) : refusedGrabs.erase(refused);
    }
}

void KeyGrabs::releaseAll() {
    send(table.clear());
    refusedGrabs.clear();
}

void KeyGrabs::send(const std::vector<GrabRequest>& requests) {
    for (const GrabRequest& request : requests) {
        // The server adds the lock keys' bits to the state, and a grab matches only the exact
        // state: so a grab with modifiers is repeated for each lock state.
        static const std::vector<unsigned int> anyState{0};
        const auto& lockStates =
            request.modifiers == AnyModifier ? anyState : currentKeymap.lockStates();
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

void KeyGrabs::grabKey(int keycode, unsigned int modifiers) {
    unansweredGrabs.push_back({systemApi->XNextRequest(display), keycode, modifiers});
    // The keyboard waits for answerGrab, which lets a press that no binding takes go on.
    systemApi->GrabKey(display, keycode, modifiers, rootWindow, False, GrabModeAsync, GrabModeSync);
}

void KeyGrabs::selectRootWindow() {
    if (!rootWindowSelected) {
        systemApi->SelectInput(display, rootWindow, keyEventMask);
        rootWindowSelected = true;
    }
}

void KeyGrabs::settle() {
    systemApi->Sync(display, false);
    answerRefusals();
}

void KeyGrabs::answerRefusals() { reportRefusals(withStatesOneByOne(takeRefusals())); }

KeyGrabs::KeyStates KeyGrabs::withStatesOneByOne(KeyStates refused) {
    // An AnyModifier grab is refused whole where another client holds the key under one
    // modifier state: the states the other client does not hold are still to be had. The
    // one-by-one grabs' answers can bring other refusals read meanwhile.
    for (;;) {
        std::vector<int> refusedWithAnyModifier;
        for (auto& [keycode, states] : refused) {
            if (states.erase(AnyModifier) != 0 && table.inForce(keycode, AnyModifier)) {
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

void KeyGrabs::reportRefusals(const KeyStates& refused) {
    for (const auto& [keycode, states] : refused) {
        // The lines printed, by modifiers: a combination on the key is left untaken by those
        // that are its own, or by any of them where it was bound without modifiers.
        std::map<unsigned int, std::string> lines;
        for (unsigned int modifiers : refusedCombinations(states, lockBits())) {
            const std::string line =
                refusedGrabLine(currentKeymap.keyCodeFor(keycode), keycode, modifiers);
            writeDiagnosticLine(line);
            lines[modifiers] = line;
            refusedGrabs[{keycode, modifiers}] = line;
        }
        for (const auto& [combination, mask] : table.holdersOn(keycode)) {
            std::string message;
            for (const auto& [modifiers, line] : lines) {
                if (mask == AnyModifier || modifiers == AnyModifier || modifiers == mask) {
                    message += (message.empty() ? "" : "; ") + line;
                }
            }
            if (!message.empty()) {
                noteUntaken(combination, UntakenCombination::Reason::AnotherClient, message);
            }
        }
    }
}

void KeyGrabs::noteUntaken(const KeyCombination& combination, UntakenCombination::Reason reason,
                           const std::string& message) {
    for (UntakenCombination& noted : untaken) {
        if (!(noted.combination < combination) && !(combination < noted.combination) &&
            noted.reason == reason) {
            noted.message = message;
            return;
        }
    }
    untaken.push_back({combination, reason, message});
}

unsigned int KeyGrabs::lockBits() const {
    unsigned int bits = 0;
    for (unsigned int lockState : currentKeymap.lockStates()) {
        bits |= lockState;
    }
    return bits;
}

// Errors of other requests were reported by the handler and need nothing more. The errors
// and the serial the server is known to have reached are read under one display lock, so no
// answer comes between them.
KeyGrabs::KeyStates KeyGrabs::takeRefusals() {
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
        entry = table.grabsKey(entry->first) ? std::next(entry) : refused.erase(entry);
    }
    return refused;
}

// The handler's line was printed for the refused AnyModifier grab; the refusals here are
// reported by the lines of answerRefusals, which name the modifiers.
void KeyGrabs::grabStatesOneByOne(const std::vector<int>& keycodes, KeyStates& refused) {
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

} // namespace korva::platform::Linux
