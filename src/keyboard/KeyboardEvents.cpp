// The event thread of KeyboardApi: reads what the server sent, in order, and hands key events
// of bound combinations to their callbacks.

#include "keyboard/DisplayLock.h"
#include "keyboard/KeyboardApi.h"
#include "keys/KeyCodes.h"
#include "util/Diagnostics.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <sstream>

namespace korva::platform::Linux {

namespace {

// An upper bound on one read, so that a flood of events cannot starve the callbacks.
constexpr std::size_t maxEventsPerRead = 512;

} // namespace

void KeyboardApi::selectRawKeyEvents() {
    const int opcode = systemApi->QueryExtension(display, "XInputExtension");
    // 2.1: from then on raw events come during grabs too.
    if (opcode < 0 || !systemApi->XIQueryVersion(display, 2, 1)) {
        return;
    }
    systemApi->XISelectEvents(display, rootWindow, XIAllMasterDevices,
                              {XI_RawKeyPress, XI_RawKeyRelease});
    // Keys already down; the raw events that this query overtakes change them as they did.
    KeysDown keysDown{};
    systemApi->QueryKeymap(display, keysDown.data());
    modifierKeys.trackFrom(keysDown);
    rawKeyEventsOpcode = opcode;
}

void KeyboardApi::runEventLoop() {
    while (running) {
        const std::vector<ReadEvent> readEvents = readPendingEvents();
        for (std::size_t index = 0; index < readEvents.size(); ++index) {
            // A run of keymap changes (a layout switch sends several) is read as one: the
            // keymap is read again once, after the last.
            const bool anotherChangeFollows =
                index + 1 < readEvents.size() && isMappingChange(readEvents[index + 1].event);
            handle(readEvents[index], anotherChangeFollows);
        }
        settleWhatWasRead();
        if (readEvents.size() == maxEventsPerRead) {
            continue; // more may be queued
        }
        if (readEvents.empty()) {
            eventWait.waitFor(systemApi->XConnectionNumber(display));
        }
    }
}

// Errors are read with events, or by a call's flush or sync, which wakes this thread.
void KeyboardApi::settleWhatWasRead() {
    std::lock_guard<std::mutex> guard(mutex);
    if (unansweredGrabs.empty() && retiring.empty()) {
        return;
    }
    DisplayLock displayLock(display, systemApi);
    answerRefusals();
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
        if (type == GenericEvent) {
            readEvent.rawKey = rawKeyOf(readEvent.event.xcookie);
        }
        if ((type == KeyPress || type == KeyRelease) &&
            (readEvent.event.xkey.state & ModifierKeys::combinationBits()) != 0) {
            modifierSeen = true;
        }
        readEvents.push_back(readEvent);
    }
    // The raw events say it in order; a sample taken now can only guess.
    if (modifierSeen && rawKeyEventsOpcode < 0) {
        KeysDown keysDown{};
        systemApi->QueryKeymap(display, keysDown.data());
        for (ReadEvent& readEvent : readEvents) {
            readEvent.keysDown = keysDown;
        }
    }
    return readEvents;
}

// Its data lives until the next event is read: only the key and its direction are kept.
std::optional<KeyboardApi::RawKey> KeyboardApi::rawKeyOf(XGenericEventCookie& cookie) {
    if (cookie.extension != rawKeyEventsOpcode ||
        (cookie.evtype != XI_RawKeyPress && cookie.evtype != XI_RawKeyRelease) ||
        !systemApi->GetEventData(display, &cookie)) {
        return std::nullopt;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    const RawKey rawKey{raw->detail, cookie.evtype == XI_RawKeyPress};
    systemApi->FreeEventData(display, &cookie);
    return rawKey;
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
    if (readEvent.rawKey) {
        modifierKeys.noteKey(readEvent.rawKey->xKeycode, readEvent.rawKey->pressed);
    } else if (isModifierChange(readEvent.event)) {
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
    lockWindows.forgetBefore(key.serial);
    if (!pressed && activeGrabKey == xKeycode) {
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
        return;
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
    Keymap current(*systemApi, display);
    const bool grabsMove = !current.grabsLike(*keymap);
    keymap = std::move(current);
    if (!locked || !grabsMove) {
        return;
    }
    send(grabs.clear());
    for (const auto& binding : bindings) {
        grab(binding.first);
    }
    settleAndWake();
}

} // namespace korva::platform::Linux
