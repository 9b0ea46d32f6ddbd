#include "keyboard/KeyEventLoop.h"

#include "keyboard/DisplayLock.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <utility>

namespace korva::platform::Linux {

namespace {

// Layout changes (setxkbmap) and modifier mapping changes (xmodmap): a client that uses XKB,
// as every libX11 client does, gets no core MappingNotify for the former.
constexpr unsigned int keyboardChangeEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
// An upper bound on one read, so that a flood of events cannot starve the callbacks.
constexpr std::size_t maxEventsPerRead = 512;

} // namespace

KeyEventLoop::KeyEventLoop(std::shared_ptr<ISystemApi> systemApi, Display* display,
                           unsigned long rootWindow, ModifierKeys& modifierKeys)
    : systemApi(std::move(systemApi)), display(display), rootWindow(rootWindow) {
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
    selectRawKeyEvents(modifierKeys);
}

KeyEventLoop::~KeyEventLoop() { stop(); }

void KeyEventLoop::start(Handler& handler) {
    thread = std::thread([this, &handler] { run(handler); });
}

void KeyEventLoop::stop() {
    running = false;
    eventWait.wake();
    if (thread.joinable()) {
        thread.join();
    }
}

// Where XInput 2 is there, the keys' own events say which side of a modifier is down.
void KeyEventLoop::selectRawKeyEvents(ModifierKeys& modifierKeys) {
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

void KeyEventLoop::run(Handler& handler) {
    while (running) {
        const std::vector<ReadEvent> readEvents = readPendingEvents();
        for (std::size_t index = 0; index < readEvents.size(); ++index) {
            // A run of keymap changes (a layout switch sends several) is read as one: the
            // keymap is read again once, after the last.
            const bool anotherChangeFollows =
                index + 1 < readEvents.size() && isMappingChange(readEvents[index + 1].event);
            handler.handle(readEvents[index], anotherChangeFollows);
        }
        handler.settleWhatWasRead();
        if (readEvents.size() == maxEventsPerRead) {
            continue; // more may be queued
        }
        if (readEvents.empty()) {
            eventWait.waitFor(systemApi->XConnectionNumber(display));
        }
    }
}

// Everything Xlib holds or can read without blocking, oldest first. Key events that carry a
// modifier get the keys down at this moment, read once for all of them.
std::vector<ReadEvent> KeyEventLoop::readPendingEvents() {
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
std::optional<RawKey> KeyEventLoop::rawKeyOf(XGenericEventCookie& cookie) {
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

bool KeyEventLoop::isMappingChange(const XEvent& event) const {
    if (event.type == MappingNotify) {
        return event.xmapping.request != MappingPointer;
    }
    if (keyboardEventBase < 0 || event.type != keyboardEventBase) {
        return false;
    }
    const int xkbType = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
    return xkbType == XkbNewKeyboardNotify || xkbType == XkbMapNotify;
}

bool KeyEventLoop::isModifierChange(const XEvent& event) const {
    return keyboardEventBase >= 0 && event.type == keyboardEventBase &&
           reinterpret_cast<const XkbAnyEvent&>(event).xkb_type == XkbStateNotify;
}

} // namespace korva::platform::Linux
