#include "keyboard/KeyboardApi.h"

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyChords.h"
#include "keyboard/KeyCodes.h"
#include "util/Diagnostics.h"

#include <X11/XKBlib.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace korva::platform::Linux {

namespace {

constexpr long keyEventMask = KeyPressMask | KeyReleaseMask;
// Layout changes (setxkbmap) and modifier mapping changes (xmodmap): a client that uses XKB,
// as every libX11 client does, gets no core MappingNotify for the former.
constexpr unsigned int keyboardChangeEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;

std::string openDisplayFailure() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "[KeyboardApi] Cannot open the X display: the DISPLAY environment variable is "
               "not set";
    }
    return std::string("[KeyboardApi] Cannot open the X display '") + name +
           "': no X server accepted the connection";
}

void reportNoKey(const char* what, const KeyCombination& combination) {
    writeDiagnosticLine(std::string("[KeyboardApi] Skipped ") + what + " of key " +
                        std::to_string(combination.KeyCode()) +
                        ": no key of the keyboard produces it");
}

} // namespace

KeyboardApi::KeyboardApi(std::shared_ptr<ISystemApi> systemApi,
                         std::shared_ptr<IDesktopShortcutManager> shortcutManager)
    : systemApi(std::move(systemApi)), shortcutManager(std::move(shortcutManager)) {
    display = this->systemApi->OpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error(openDisplayFailure());
    }
    try {
        DisplayLock displayLock(display, this->systemApi);
        rootWindow = this->systemApi->GetRootWindow(display);
        // A held key then repeats its press only, and goes up once.
        this->systemApi->XkbSetDetectableAutoRepeat(display, true);
        keyboardEventBase = this->systemApi->XkbQueryExtension(display);
        if (keyboardEventBase >= 0) {
            this->systemApi->XkbSelectEvents(display, XkbUseCoreKbd, keyboardChangeEvents,
                                             keyboardChangeEvents);
            // Which modifier key went down or up, in order with the key events.
            this->systemApi->XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify,
                                                   XkbModifierBaseMask, XkbModifierBaseMask);
        }
        selectRawKeyEvents();
        keymap.emplace(*this->systemApi, display);
        this->systemApi->Flush(display);
        // The thread's first read waits for this display lock to be released.
        eventThread = std::thread(&KeyboardApi::runEventLoop, this);
    } catch (...) {
        this->systemApi->CloseDisplay(display);
        throw;
    }
}

KeyboardApi::~KeyboardApi() {
    running = false;
    eventWait.wake();
    eventThread.join();
    systemApi->CloseDisplay(display);
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // The manager has already reported its failure; a destructor must not throw.
    }
}

void KeyboardApi::lock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (locked) {
        return;
    }
    // Before anything changes: a binding that cannot be grabbed throws here, so that a lock
    // that fails leaves everything as it was.
    std::vector<KeyChord> chords;
    for (const auto& binding : bindings) {
        if (const std::optional<KeyChord> chord = chordOf(binding.first)) {
            chords.push_back(*chord);
        }
    }
    shortcutManager->disableKeyboardShortcuts();
    try {
        shortcutManager->disableShortcutsOn(chords);
    } catch (...) {
        try {
            shortcutManager->enableKeyboardShortcuts();
        } catch (...) {
            // Reported by the manager; the failure to throw is the first one.
        }
        throw;
    }
    {
        DisplayLock displayLock(display, systemApi);
        grabBindings();
    }
    writeDiagnosticLine("[KeyboardApi] Locked");
}

void KeyboardApi::grabBindings() {
    lockWindows.open(systemApi->XNextRequest(display));
    systemApi->SelectInput(display, rootWindow, keyEventMask);
    for (const auto& binding : bindings) {
        grab(binding.first);
    }
    locked = true;
    syncAndWake();
}

void KeyboardApi::unlock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!locked) {
        return;
    }
    // The grabs go first: a desktop grabs its shortcuts anew when their settings come back,
    // and where this connection still held one, the desktop's grab would fail for good.
    {
        DisplayLock displayLock(display, systemApi);
        send(grabs.clear());
        lockWindows.close(systemApi->XNextRequest(display));
        locked = false;
        syncAndWake();
    }
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // A failed unlock leaves the keyboard locked, to be unlocked again.
        DisplayLock displayLock(display, systemApi);
        grabBindings();
        throw;
    }
    writeDiagnosticLine("[KeyboardApi] Unlocked");
}

void KeyboardApi::bind(KeyCombination combination, std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> guard(mutex);
    const auto existing = bindings.find(combination);
    if (locked) {
        const std::optional<KeyChord> chord = chordOf(combination);
        if (chord && existing == bindings.end()) {
            shortcutManager->disableShortcutsOn({*chord});
        }
    }
    if (existing != bindings.end()) {
        // The callback it replaces got the presses: it gets their releases.
        releaseHeldKeysOf(existing);
    }
    bindings.insert_or_assign(combination, std::move(callback));
    if (!locked) {
        return;
    }
    DisplayLock displayLock(display, systemApi);
    if (!grabs.holds(combination)) {
        grab(combination);
    }
    flushAndWake();
}

void KeyboardApi::unbind(KeyCombination combination) {
    std::unique_lock<std::mutex> guard(mutex);
    if (bindings.count(combination) == 0) {
        return;
    }
    if (locked) {
        DisplayLock displayLock(display, systemApi);
        ungrab(combination);
    }
    // What the grabs took up to now, the ungrab's last instant included, still goes to this
    // binding: the server has sent it, and neither the focused window nor any other binding
    // gets it.
    if (lockWindows.pending()) {
        waitForEventsSentSoFar(guard);
    }
    const auto binding = bindings.find(combination);
    releaseHeldKeysOf(binding);
    bindings.erase(binding);
}

unsigned int KeyboardApi::convertModifierKeysIntoModifierMask(const std::set<unsigned int>& keys) {
    return ModifierKeys::maskOf(keys);
}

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
                systemApi->GrabKey(display, request.keycode, request.modifiers | lockState,
                                   rootWindow, False, GrabModeAsync, GrabModeAsync);
            } else {
                systemApi->UngrabKey(display, request.keycode, request.modifiers | lockState,
                                     rootWindow);
            }
        }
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
