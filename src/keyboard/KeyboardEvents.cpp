// The event thread of KeyboardApi: reads what the server sent, in order, and hands key events
// of bound combinations to their callbacks.

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyCodes.h"
#include "keyboard/KeyboardApi.h"
#include "util/Diagnostics.h"

#include <X11/XKBlib.h>

#include <sstream>

namespace korva::platform::Linux {

namespace {

// An upper bound on one read, so that a flood of events cannot starve the callbacks.
constexpr std::size_t maxEventsPerRead = 512;

} // namespace

void KeyboardApi::runEventLoop() {
    while (running) {
        const std::vector<ReadEvent> readEvents = readPendingEvents();
        if (readEvents.empty()) {
            eventWait.waitFor(systemApi->XConnectionNumber(display));
            continue;
        }
        for (std::size_t index = 0; index < readEvents.size(); ++index) {
            // A run of keymap changes (a layout switch sends several) is read as one: the
            // keymap is read again once, after the last.
            const bool anotherChangeFollows = index + 1 < readEvents.size() &&
                                              isMappingChange(readEvents[index + 1].event);
            handle(readEvents[index], anotherChangeFollows);
        }
    }
}

// Everything Xlib holds or can read without blocking, oldest first. Key events that carry a
// modifier get the keys down at this moment, read once for all of them.
std::vector<KeyboardApi::ReadEvent> KeyboardApi::readPendingEvents() {
    std::vector<ReadEvent> readEvents;
    DisplayLock displayLock(display, systemApi);
    bool modifierSeen = false;
    while (readEvents.size() < maxEventsPerRead &&
           systemApi->EventsQueued(display, QueuedAfterReading) > 0) {
        ReadEvent readEvent{};
        systemApi->NextEvent(display, &readEvent.event);
        const int type = readEvent.event.type;
        if (type == MappingNotify) {
            systemApi->RefreshKeyboardMapping(&readEvent.event.xmapping);
        }
        if ((type == KeyPress || type == KeyRelease) &&
            (readEvent.event.xkey.state & ModifierKeys::combinationBits()) != 0) {
            modifierSeen = true;
        }
        readEvents.push_back(readEvent);
    }
    if (modifierSeen) {
        KeysDown keysDown{};
        systemApi->QueryKeymap(display, keysDown.data());
        for (ReadEvent& readEvent : readEvents) {
            readEvent.keysDown = keysDown;
        }
    }
    return readEvents;
}

bool KeyboardApi::isMappingChange(const XEvent& event) const {
    if (event.type == MappingNotify) {
        return event.xmapping.request != MappingPointer;
    }
    if (keyboardEventBase < 0 || event.type != keyboardEventBase) {
        return false;
    }
    const int xkbType = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
    return xkbType == XkbNewKeyboardNotify || xkbType == XkbMapNotify;
}

bool KeyboardApi::isModifierChange(const XEvent& event) const {
    return keyboardEventBase >= 0 && event.type == keyboardEventBase &&
           reinterpret_cast<const XkbAnyEvent&>(event).xkb_type == XkbStateNotify;
}

void KeyboardApi::handle(const ReadEvent& readEvent, bool anotherChangeFollows) {
    std::lock_guard<std::mutex> guard(mutex);
    if (isModifierChange(readEvent.event)) {
        const auto& change = reinterpret_cast<const XkbStateNotifyEvent&>(readEvent.event);
        modifierKeys.noteChange(change.keycode, change.event_type == KeyPress, change.base_mods,
                                *keymap);
    } else if (isMappingChange(readEvent.event)) {
        if (!anotherChangeFollows) {
            refreshKeymap();
        }
    } else if (readEvent.event.type == KeyPress || readEvent.event.type == KeyRelease) {
        handleKey(readEvent);
    }
}

void KeyboardApi::handleKey(const ReadEvent& readEvent) {
    const XKeyEvent& key = readEvent.event.xkey;
    const bool pressed = key.type == KeyPress;
    const int xKeycode = static_cast<int>(key.keycode);
    // A release, or a repeated press, of a key whose press reached a binding goes to that
    // binding, whatever is down now and even after unlock.
    auto held = heldKeys.find(xKeycode);
    if (held != heldKeys.end()) {
        const auto binding = bindings.find(held->second);
        const bool bound = binding != bindings.end();
        if (!pressed) {
            heldKeys.erase(held);
            if (bound) {
                deliver(*binding, false);
            }
            return;
        }
        if (bound) {
            if (locked) {
                deliver(*binding, true);
            }
            return;
        }
        // Its binding is gone: this press is a new one.
        heldKeys.erase(held);
    }
    // Only what happened while locked is delivered: not what was typed before the lock, nor
    // after the unlock (the root window stays selected, so events from windows that do not
    // take them can still arrive), but the keys the grabs took before an unlock are.
    const bool happenedWhileLocked =
        key.serial >= lockSerial && (locked || key.serial < unlockSerial);
    if (!happenedWhileLocked) {
        return;
    }
    const std::optional<KeyCombination> combination = typedCombination(readEvent);
    const auto binding = combination ? bindings.find(*combination) : bindings.end();
    if (binding == bindings.end()) {
        return;
    }
    if (pressed) {
        heldKeys.insert_or_assign(xKeycode, binding->first);
    }
    deliver(*binding, pressed);
}

// None for a key the table does not know: no binding is made of it.
std::optional<KeyCombination> KeyboardApi::typedCombination(const ReadEvent& readEvent) {
    XKeyEvent key = readEvent.event.xkey;
    unsigned int keyCode = keymap->keyCodeFor(static_cast<int>(key.keycode));
    if (keyCode == 0) {
        // Known by none of its keysyms' keys: its first level may still be in the table.
        DisplayLock displayLock(display, systemApi);
        keyCode = keyCodeForKeySym(systemApi->LookupKeysym(&key, 0));
    }
    if (keyCode == 0) {
        return std::nullopt;
    }
    const KeysDown* keysDown = readEvent.keysDown ? &*readEvent.keysDown : nullptr;
    return KeyCombination(keyCode, modifierKeys.of(key.state, keysDown, keyCode, *keymap));
}

void KeyboardApi::deliver(const Bindings::value_type& binding, bool pressed) {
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
    Keymap current(*systemApi, display);
    const bool grabsMove = !current.grabsLike(*keymap);
    keymap = std::move(current);
    if (!locked || !grabsMove) {
        return;
    }
    send(grabs.clear());
    watchedGrabs.emplace();
    for (const auto& binding : bindings) {
        grab(binding.first);
    }
    settleAndWake();
}

} // namespace korva::platform::Linux
