#include "keyboard/KeyboardApi.h"

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyCodes.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace korva::platform::Linux {

namespace {

constexpr std::array<std::pair<unsigned int, unsigned int>, 8> modifierMasks = {{
    {91, Mod4Mask},     // left Super
    {92, Mod4Mask},     // right Super
    {160, ShiftMask},   // left Shift
    {161, ShiftMask},   // right Shift
    {162, ControlMask}, // left Control
    {163, ControlMask}, // right Control
    {164, Mod1Mask},    // left Alt
    {165, Mod1Mask},    // right Alt
}};

// The server adds Caps Lock's and Num Lock's bits to the modifier state, and a grab matches
// only the exact state: so a grab with modifiers is repeated for each lock combination.
constexpr std::array<unsigned int, 4> lockModifierStates = {0, LockMask, Mod2Mask,
                                                            LockMask | Mod2Mask};

constexpr long keyEventMask = KeyPressMask | KeyReleaseMask;
constexpr auto pollPeriod = std::chrono::milliseconds(10);

std::string openDisplayFailure() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "[KeyboardApi] Cannot open the X display: the DISPLAY environment variable is "
               "not set";
    }
    return std::string("[KeyboardApi] Cannot open the X display '") + name +
           "': no X server accepted the connection";
}

template <typename Procedure> void forEachLockState(unsigned int modifiers, Procedure procedure) {
    if (modifiers == AnyModifier) {
        procedure(modifiers);
        return;
    }
    for (unsigned int lockState : lockModifierStates) {
        procedure(modifiers | lockState);
    }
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
        // The thread's first poll waits for this display lock to be released.
        eventThread = std::thread(&KeyboardApi::runEventLoop, this);
    } catch (...) {
        this->systemApi->CloseDisplay(display);
        throw;
    }
}

KeyboardApi::~KeyboardApi() {
    running = false;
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
    shortcutManager->disableKeyboardShortcuts();
    DisplayLock displayLock(display, systemApi);
    systemApi->SelectInput(display, rootWindow, keyEventMask);
    grabHolders.clear();
    for (const auto& binding : bindings) {
        grab(binding.first, true);
    }
    locked = true;
    writeDiagnosticLine("[KeyboardApi] Locked");
}

void KeyboardApi::unlock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!locked) {
        return;
    }
    shortcutManager->enableKeyboardShortcuts();
    DisplayLock displayLock(display, systemApi);
    for (const auto& binding : bindings) {
        ungrab(binding.first, keyGrabFor(binding.first));
    }
    grabHolders.clear();
    locked = false;
    writeDiagnosticLine("[KeyboardApi] Unlocked");
}

void KeyboardApi::bind(KeyCombination combination, std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> guard(mutex);
    const bool rebound = !bindings.insert_or_assign(combination, std::move(callback)).second;
    if (!locked) {
        return;
    }
    DisplayLock displayLock(display, systemApi);
    // A rebound combination repeats its grab, which it already holds.
    grab(combination, !rebound);
}

void KeyboardApi::unbind(KeyCombination combination) {
    std::lock_guard<std::mutex> guard(mutex);
    const bool wasBound = bindings.erase(combination) != 0;
    if (!locked) {
        return;
    }
    DisplayLock displayLock(display, systemApi);
    const KeyGrab keyGrab = keyGrabFor(combination);
    // (A, left Shift) and (A, right Shift) share one X grab: keep it for the one still bound.
    if (keyGrab.keycode != 0 && grabStillHeld(keyGrab, wasBound)) {
        return;
    }
    ungrab(combination, keyGrab);
}

unsigned int KeyboardApi::convertModifierKeysIntoModifierMask(const std::set<unsigned int>& keys) {
    if (keys.empty()) {
        return AnyModifier;
    }
    unsigned int mask = 0;
    for (unsigned int key : keys) {
        auto entry = std::find_if(modifierMasks.begin(), modifierMasks.end(),
                                  [key](const auto& pair) { return pair.first == key; });
        if (entry == modifierMasks.end()) {
            throw std::runtime_error("Modifier key " + std::to_string(key) +
                                     "can't be converted into modifier mask! It's not handled "
                                     "key!");
        }
        mask |= entry->second;
    }
    return mask;
}

void KeyboardApi::runEventLoop() {
    while (running) {
        bool pressed = false;
        unsigned long keysym = 0;
        if (takeKeyEvent(pressed, keysym)) {
            dispatch(keysym, pressed);
        }
        std::this_thread::sleep_for(pollPeriod);
    }
}

// A pending press is always taken before a pending release.
bool KeyboardApi::takeKeyEvent(bool& pressed, unsigned long& keysym) {
    DisplayLock displayLock(display, systemApi);
    XEvent event;
    if (!systemApi->CheckTypedEvent(display, KeyPress, &event) &&
        !systemApi->CheckTypedEvent(display, KeyRelease, &event)) {
        return false;
    }
    pressed = event.type == KeyPress;
    keysym = systemApi->LookupKeysym(&event.xkey, 0);
    return true;
}

void KeyboardApi::dispatch(unsigned long keysym, bool pressed) {
    std::lock_guard<std::mutex> guard(mutex);
    // The root window stays selected after unlock, so key events can still arrive then (from
    // windows that do not take them themselves); an unlocked keyboard delivers nothing.
    if (!locked) {
        return;
    }
    const unsigned int keyCode = keyCodeForKeySym(keysym);
    std::set<unsigned int> modifiers = modifierKeysDown();
    // A modifier pressed on its own is not its own modifier.
    modifiers.erase(keyCode);
    auto binding = bindings.find(KeyCombination(keyCode, modifiers));
    if (binding == bindings.end()) {
        return;
    }
    try {
        binding->second(pressed);
    } catch (const std::exception& error) {
        std::ostringstream line;
        line << "Error " << error.what() << " Key: " << std::hex << keyCode;
        writeDiagnosticLine(line.str());
    }
}

// Sampled now, not when the key event happened.
std::set<unsigned int> KeyboardApi::modifierKeysDown() {
    std::set<unsigned int> modifiers;
    char keys[32];
    DisplayLock displayLock(display, systemApi);
    systemApi->QueryKeymap(display, keys);
    for (KeySym keysym : modifierKeysyms) {
        const unsigned char keycode = systemApi->KeysymToKeycode(display, keysym);
        if (keys[keycode / 8] & (1 << (keycode % 8))) {
            modifiers.insert(keyCodeForKeySym(keysym));
        }
    }
    return modifiers;
}

KeyboardApi::KeyGrab KeyboardApi::keyGrabFor(const KeyCombination& combination) {
    const KeySym keysym = keySymForKeyCode(combination.KeyCode());
    const unsigned int modifiers =
        convertModifierKeysIntoModifierMask(combination.ModifierKeyCodes());
    return {xKeycodeFor(keysym), modifiers};
}

// Xlib answers NoSymbol with the first key that has an empty slot, so a key code outside the
// table gets no key at all rather than some arbitrary one.
int KeyboardApi::xKeycodeFor(unsigned long keysym) {
    return keysym == 0 ? 0 : systemApi->KeysymToKeycode(display, keysym);
}

bool KeyboardApi::grabStillHeld(const KeyGrab& keyGrab, bool releaseOne) {
    auto holders = grabHolders.find({keyGrab.keycode, keyGrab.modifiers});
    if (holders == grabHolders.end()) {
        return false;
    }
    if (releaseOne && --holders->second == 0) {
        grabHolders.erase(holders);
        return false;
    }
    return true;
}

// Key code 0 in a grab means AnyKey: such a combination would take the whole keyboard.
void KeyboardApi::grab(const KeyCombination& combination, bool newHolder) {
    const KeyGrab keyGrab = keyGrabFor(combination);
    if (keyGrab.keycode == 0) {
        reportNoKey("grab", combination);
        return;
    }
    forEachLockState(keyGrab.modifiers, [&](unsigned int modifiers) {
        systemApi->GrabKey(display, keyGrab.keycode, modifiers, rootWindow, False, GrabModeAsync,
                           GrabModeAsync);
    });
    if (newHolder) {
        ++grabHolders[{keyGrab.keycode, keyGrab.modifiers}];
    }
}

void KeyboardApi::ungrab(const KeyCombination& combination, const KeyGrab& keyGrab) {
    if (keyGrab.keycode == 0) {
        reportNoKey("ungrab", combination);
        return;
    }
    forEachLockState(keyGrab.modifiers, [&](unsigned int modifiers) {
        systemApi->UngrabKey(display, keyGrab.keycode, modifiers, rootWindow);
    });
}

} // namespace korva::platform::Linux
