// What KeyboardApi does with the events its loop reads: key events of bound combinations go
// to their callbacks, one at a time and in the order the server sent them.

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyboardApi.h"
#include "keys/KeyCodes.h"
#include "util/Diagnostics.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <sstream>

namespace korva::platform::Linux {

// Errors are read with events, or by a call's flush or sync, which wakes this thread.
void KeyboardApi::settleWhatWasRead() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!grabs->awaitsAnswers() && retiring.empty()) {
        return;
    }
    DisplayLock displayLock(display, systemApi);
    grabs->answerRefusals();
    // Only a lock or a bind returns what stays untaken.
    grabs->takeUntaken();
    // Xlib reads events in order, so none with an earlier serial than what it has read can
    // come any more; events a call read meanwhile are still to be handled.
    if (systemApi->EventsQueued(display, QueuedAlready) == 0) {
        forgetRetiredUpTo(systemApi->XLastKnownRequestProcessed(display));
    }
}

void KeyboardApi::forgetRetiredUpTo(unsigned long handledSerial) {
    lockWindows.forgetBefore(handledSerial);
    for (auto entry = retiring.begin(); entry != retiring.end();) {
        const bool held = std::any_of(heldKeys.begin(), heldKeys.end(), [&](const auto& key) {
            return key.second == &entry->binding;
        });
        if (entry->lastRequest <= handledSerial && !held) {
            entry = retiring.erase(entry);
        } else {
            ++entry;
        }
    }
}

void KeyboardApi::releaseHeldKeysOf(Bindings::iterator binding) {
    for (auto held = heldKeys.begin(); held != heldKeys.end();) {
        if (held->second == &*binding) {
            held = heldKeys.erase(held);
            deliver(*binding, false);
        } else {
            ++held;
        }
    }
}

void KeyboardApi::handle(const ReadEvent& readEvent, bool anotherChangeFollows) {
    std::lock_guard<std::mutex> guard(mutex);
    if (readEvent.rawKey) {
        modifierKeys.noteKey(readEvent.rawKey->xKeycode, readEvent.rawKey->pressed);
    } else if (events->isModifierChange(readEvent.event)) {
        const auto& change = reinterpret_cast<const XkbStateNotifyEvent&>(readEvent.event);
        modifierKeys.noteChange(change.keycode, change.event_type == KeyPress, change.base_mods,
                                grabs->keymap());
    } else if (events->isMappingChange(readEvent.event)) {
        if (!anotherChangeFollows) {
            refreshKeymap();
        }
    } else if (readEvent.event.type == KeyPress || readEvent.event.type == KeyRelease) {
        handleKey(readEvent);
    }
}

// The grab ends with the release of the key that started it: the keys pressed under it and
// still down go up at the focused window, unseen here. Kept, such a key's next press would
// count as a repeat and leave the keyboard its grab freezes unanswered.
void KeyboardApi::releaseKeysHeldUnderGrab() {
    while (!heldKeys.empty()) {
        const Binding* binding = heldKeys.begin()->second;
        heldKeys.erase(heldKeys.begin());
        deliver(*binding, false);
    }
}

void KeyboardApi::handleKey(const ReadEvent& readEvent) {
    const XKeyEvent& key = readEvent.event.xkey;
    const bool pressed = key.type == KeyPress;
    const int xKeycode = static_cast<int>(key.keycode);
    lockWindows.forgetBefore(key.serial);
    const bool grabEnds = !pressed && activeGrabKey == xKeycode;
    if (grabEnds) {
        activeGrabKey.reset();
    }
    // The repeats and the release of a key whose press reached a binding go to that binding,
    // whatever is down now and after an unlock too: the grab that took the press holds the
    // keyboard until the key goes up, so they reach no one else.
    const auto held = heldKeys.find(xKeycode);
    if (held != heldKeys.end()) {
        const Binding* binding = held->second;
        if (!pressed) {
            heldKeys.erase(held);
        }
        deliver(*binding, pressed);
        if (grabEnds) {
            releaseKeysHeldUnderGrab();
        }
        return;
    }
    if (grabEnds) {
        releaseKeysHeldUnderGrab();
    }
    // A release whose press went elsewhere (before the lock, or to the focused window) is
    // that receiver's.
    if (!pressed) {
        return;
    }
    // Only what the grabs took is delivered: not what was typed before the lock, nor after
    // the unlock (the root window stays selected, so events from windows that do not take
    // them can still arrive). Whatever reaches no binding goes on to the focused window.
    const Binding* binding = nullptr;
    if (lockWindows.contain(key.serial)) {
        const std::optional<KeyCombination> combination = typedCombination(readEvent);
        binding = combination ? bindingFor(*combination, key.serial) : nullptr;
        if (const unsigned int other = grabs->keymap().otherKeyCodeFor(xKeycode);
            binding == nullptr && other != 0) {
            const KeysDown* keysDown = readEvent.keysDown ? &*readEvent.keysDown : nullptr;
            binding = bindingFor(
                KeyCombination(other, modifierKeys.of(key.state, keysDown, other, grabs->keymap())),
                key.serial);
        }
    }
    if (binding != nullptr) {
        heldKeys.emplace(xKeycode, binding);
        deliver(*binding, true);
    }
    answerGrab(key, binding != nullptr);
}

// The event's own time makes an answer to a press that froze nothing harmless: the server
// takes it only for the grab that this very press activated.
void KeyboardApi::answerGrab(const XKeyEvent& key, bool taken) {
    if (activeGrabKey) {
        return;
    }
    DisplayLock displayLock(display, systemApi);
    systemApi->AllowEvents(display, taken ? AsyncKeyboard : ReplayKeyboard, key.time);
    systemApi->Flush(display);
    if (taken) {
        activeGrabKey = static_cast<int>(key.keycode);
    }
}

const KeyboardApi::Binding* KeyboardApi::bindingFor(const KeyCombination& combination,
                                                    unsigned long serial) const {
    for (const RetiringBinding& entry : retiring) {
        const KeyCombination& unbound = entry.binding.first;
        if (serial < entry.lastRequest && !(unbound < combination) && !(combination < unbound)) {
            return &entry.binding;
        }
    }
    const auto bound = bindings.find(combination);
    return bound == bindings.end() ? nullptr : &*bound;
}

// None for a key the table does not know: no binding is made of it.
std::optional<KeyCombination> KeyboardApi::typedCombination(const ReadEvent& readEvent) {
    XKeyEvent key = readEvent.event.xkey;
    unsigned int keyCode = grabs->keymap().keyCodeFor(static_cast<int>(key.keycode));
    if (keyCode == 0) {
        // Known by none of its keysyms' keys: its first level may still be in the table.
        DisplayLock displayLock(display, systemApi);
        keyCode = keyCodeForKeySym(systemApi->LookupKeysym(&key, 0));
    }
    if (keyCode == 0) {
        return std::nullopt;
    }
    const KeysDown* keysDown = readEvent.keysDown ? &*readEvent.keysDown : nullptr;
    return KeyCombination(keyCode, modifierKeys.of(key.state, keysDown, keyCode, grabs->keymap()));
}

void KeyboardApi::deliver(const Binding& binding, bool pressed) {
    try {
        binding.second(pressed);
    } catch (const std::exception& error) {
        std::ostringstream line;
        line << "Error " << error.what() << " Key: " << std::hex << binding.first.KeyCode();
        writeDiagnosticLine(line.str());
    }
}

// Grabs were made on the old keymap's keys: where the new one puts them elsewhere, take them
// all back and grab the bindings anew, answering refusals as lock() does. The server also
// reports a change whenever another keyboard device starts typing, with the same keymap: then
// nothing is touched.
void KeyboardApi::refreshKeymap() {
    DisplayLock displayLock(display, systemApi);
    const bool grabsMove = grabs->replaceKeymap(Keymap(*systemApi, display));
    if (!locked || !grabsMove) {
        return;
    }
    grabs->releaseAll();
    for (const auto& binding : bindings) {
        grabs->grab(binding.first);
    }
    settleAndWake();
    grabs->takeUntaken();
}

} // namespace korva::platform::Linux
