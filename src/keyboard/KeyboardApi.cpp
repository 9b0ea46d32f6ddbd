#include "keyboard/KeyboardApi.h"

#include "desktop/DesktopShortcutSwitch.h"
#include "keyboard/DisplayLock.h"
#include "keys/KeyChords.h"
#include "keys/KeyCodes.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace korva::platform::Linux {

namespace {

// The server's own reason where it refused (at its client limit, for one).
std::string openDisplayFailure(ISystemApi& systemApi) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "[KeyboardApi] Cannot open the X display: the DISPLAY environment variable is "
               "not set";
    }
    const std::string failure =
        std::string("[KeyboardApi] Cannot open the X display '") + name + "': ";
    if (const std::optional<std::string> refusal = systemApi.ConnectionRefusal(name)) {
        return failure + "the X server refused the connection: " + *refusal;
    }
    return failure + "no X server accepted the connection";
}

// The ungrabs of a shutdown wait no longer for a server that takes nothing.
constexpr int shutdownFlushLimitMs = 100;

} // namespace

KeyboardApi::KeyboardApi(std::shared_ptr<ISystemApi> systemApi,
                         std::shared_ptr<IDesktopShortcutManager> shortcutManager)
    : systemApi(std::move(systemApi)), shortcutManager(std::move(shortcutManager)) {
    display = this->systemApi->OpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error(openDisplayFailure(*this->systemApi));
    }
    try {
        DisplayLock displayLock(display, this->systemApi);
        rootWindow = this->systemApi->GetRootWindow(display);
        events.emplace(this->systemApi, display, rootWindow, modifierKeys);
        grabs.emplace(this->systemApi, display, rootWindow, Keymap(*this->systemApi, display),
                      events->hasRawKeys());
        this->systemApi->Flush(display);
        // The thread's first read waits for this display lock to be released.
        events->start(*this);
    } catch (...) {
        this->systemApi->CloseDisplay(display);
        throw;
    }
}

// As unlock: the grabs go before the desktop's settings come back. Only then is the display
// closed, which waits for the server, so that a server that is stopped does not keep the
// settings switched off.
KeyboardApi::~KeyboardApi() {
    events->stop();
    {
        DisplayLock displayLock(display, systemApi);
        grabs->releaseAll();
        // A press a grab took that the stopped thread left unanswered holds the keyboard until
        // the connection closes: it goes on to the focused window now.
        systemApi->AllowEvents(display, ReplayKeyboard, CurrentTime);
        systemApi->FlushWithin(display, shutdownFlushLimitMs);
    }
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // The manager has already reported its failure; a destructor must not throw.
    }
    systemApi->CloseDisplay(display);
}

UntakenCombinations KeyboardApi::lock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (locked) {
        return {};
    }
    grabs->takeUntaken();
    // Before anything changes: a binding that cannot be grabbed throws here, so that a lock
    // that fails leaves everything as it was.
    const std::vector<KeyChord> chords = chordsOf(bindings);
    // Asked before the change: once the desktop has begun to grab its keys anew, a shortcut
    // it keeps may be free for a while.
    std::vector<KeyChord> kept;
    for (const KeyChord& chord : shortcutManager->keptShortcuts()) {
        if (std::none_of(chords.begin(), chords.end(),
                         [&](const KeyChord& bound) { return sameChord(chord, bound); })) {
            kept.push_back(chord);
        }
    }
    kept = grabs->heldElsewhere(kept);
    const std::vector<KeyChord> switchedOff =
        switchOffDesktopShortcuts(*shortcutManager, chords, [] {});
    // One the user has given to a setting the lock switches off is let go of too.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const KeyChord& chord) {
                                  return std::any_of(
                                      switchedOff.begin(), switchedOff.end(),
                                      [&](const KeyChord& off) { return sameChord(chord, off); });
                              }),
               kept.end());
    const std::vector<KeyCombination> freed = combinationsOn(bindings, switchedOff);
    std::vector<KeyChord> switchedOffUnbound;
    for (const KeyChord& chord : switchedOff) {
        if (combinationsOn(bindings, {chord}).empty()) {
            switchedOffUnbound.push_back(chord);
        }
    }
    std::set<KeyCombination> later(freed.begin(), freed.end());
    std::vector<KeyCombination> alone;
    if (!switchedOffUnbound.empty()) {
        for (const auto& binding : bindings) {
            if (binding.first.ModifierKeyCodes().empty() && later.insert(binding.first).second) {
                alone.push_back(binding.first);
            }
        }
    }
    // The desktop's grab of a modifier key alone (Cinnamon's menu key, Super) takes the press
    // of that modifier, and so every binding typed with it: such a grab must be gone too.
    std::vector<KeyChord> waitedFor;
    for (const KeyChord& chord : switchedOffUnbound) {
        if (!alone.empty() || std::any_of(chords.begin(), chords.end(), [&](const KeyChord& bound) {
                return typedBefore(chord, bound);
            })) {
            waitedFor.push_back(chord);
        }
    }
    {
        DisplayLock displayLock(display, systemApi);
        grabBindings(later);
    }
    grabs->grabJustFreed(freed, waitedFor, alone, kept);
    events->wake();
    writeDiagnosticLine(lockedLine);
    return grabs->takeUntaken();
}

void KeyboardApi::unlock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!locked) {
        return;
    }
    // The grabs go first: a desktop grabs its shortcuts anew when their settings come back,
    // and where this connection still held one, the desktop's grab would fail.
    {
        DisplayLock displayLock(display, systemApi);
        grabs->releaseAll();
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
    writeDiagnosticLine(unlockedLine);
}

UntakenCombinations KeyboardApi::bind(KeyCombination combination,
                                      std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> guard(mutex);
    grabs->takeUntaken();
    const auto existing = bindings.find(combination);
    bool freed = false;
    if (locked) {
        const std::optional<KeyChord> chord = chordOf(combination);
        if (chord && existing == bindings.end()) {
            freed = !shortcutManager->disableShortcutsOn({*chord}).empty();
        }
    }
    if (existing != bindings.end()) {
        // The callback it replaces got the presses: it gets their releases.
        releaseHeldKeysOf(existing);
    }
    bindings.insert_or_assign(combination, std::move(callback));
    if (!locked) {
        return {};
    }
    if (freed) {
        grabs->grabJustFreed({combination}, {}, {}, {});
        events->wake();
    } else {
        DisplayLock displayLock(display, systemApi);
        if (!grabs->holds(combination)) {
            grabs->grab(combination);
        }
        // The answer is waited for, to be returned; a combination whose grab was there already
        // sent nothing to wait for.
        if (grabs->awaitsAnswers()) {
            settleAndWake();
        } else {
            flushAndWake();
        }
    }
    // Refusals of earlier grabs read meanwhile were printed; the caller asked about this one.
    UntakenCombinations result;
    for (UntakenCombination& noted : grabs->takeUntaken()) {
        if (!(noted.combination < combination) && !(combination < noted.combination)) {
            result.push_back(std::move(noted));
        }
    }
    return result;
}

void KeyboardApi::unbind(KeyCombination combination) {
    std::lock_guard<std::mutex> guard(mutex);
    const auto binding = bindings.find(combination);
    if (binding == bindings.end()) {
        return;
    }
    releaseHeldKeysOf(binding);
    auto unbound = bindings.extract(binding);
    DisplayLock displayLock(display, systemApi);
    if (locked) {
        grabs->ungrab(combination);
    }
    // What the grabs took until the server handles the ungrab (or, unlocked, until it handled
    // the unlock's) still goes to this binding: neither the focused window nor any other
    // binding gets it. The event thread lets go of it once no such event is left unread.
    if (lockWindows.pending()) {
        retiring.push_back({Binding(unbound.key(), std::move(unbound.mapped())),
                            systemApi->XNextRequest(display) - 1});
    }
    if (locked) {
        // The server serves its clients in turns: a typist's keys sent after a mere flush could
        // still come before the ungrab, and be grabbed. Once handled, none typed after can.
        syncAndWake();
    }
}

void KeyboardApi::grabBindings(const std::set<KeyCombination>& later) {
    lockWindows.open(systemApi->XNextRequest(display));
    grabs->selectRootWindow();
    for (const auto& binding : bindings) {
        if (later.count(binding.first) == 0) {
            grabs->grab(binding.first);
        }
    }
    locked = true;
    settleAndWake();
}

void KeyboardApi::settleAndWake() {
    grabs->settle();
    events->wake();
}

void KeyboardApi::flushAndWake() {
    systemApi->Flush(display);
    events->wake();
}

void KeyboardApi::syncAndWake() {
    systemApi->Sync(display, false);
    events->wake();
}

unsigned int KeyboardApi::convertModifierKeysIntoModifierMask(const std::set<unsigned int>& keys) {
    return ModifierKeys::maskOf(keys);
}

} // namespace korva::platform::Linux
