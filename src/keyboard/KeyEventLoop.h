#pragma once

#include "keyboard/ModifierKeys.h"
#include "system/posix/EventWait.h"
#include "system/x11/ISystemApi.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace korva::platform::Linux {

// A key of any keyboard went down or up: XInput 2's raw event, which comes whatever has the
// focus or a grab, in order with the key events.
struct RawKey {
    int xKeycode;
    bool pressed;
};

// An event as it was read, with what the server said about the keys at that moment.
struct ReadEvent {
    XEvent event;
    std::optional<KeysDown> keysDown;
    std::optional<RawKey> rawKey;
};

// The engine's event thread and what it asks the server for: key events, XKB's keyboard and
// modifier changes, and, where XInput 2 is there, the raw key events that say which side of a
// modifier is down. It reads what the server sent, in order, and hands it to its handler
// without the display lock; it waits for its connection with no lock held.
class KeyEventLoop {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // One event read; anotherChangeFollows where the next event read is a keymap change
        // too: a run of them (a layout switch sends several) is read as one.
        virtual void handle(const ReadEvent& readEvent, bool anotherChangeFollows) = 0;
        // Once what was read is handled.
        virtual void settleWhatWasRead() = 0;
    };

    // Under the display lock: selects what the loop reads, and has modifierKeys track the
    // keys already down where raw key events come.
    KeyEventLoop(std::shared_ptr<ISystemApi> systemApi, Display* display, unsigned long rootWindow,
                 ModifierKeys& modifierKeys);
    ~KeyEventLoop();

    KeyEventLoop(const KeyEventLoop&) = delete;
    KeyEventLoop& operator=(const KeyEventLoop&) = delete;

    // Starts the thread; its first read waits for the display lock the caller holds.
    void start(Handler& handler);
    // Ends the thread, once it has handled what it was reading.
    void stop();
    // The thread looks again for events: a call's flush or sync may have read them off the
    // socket into Xlib's queue.
    void wake() { eventWait.wake(); }

    bool hasRawKeys() const { return rawKeyEventsOpcode >= 0; }
    bool isMappingChange(const XEvent& event) const;
    bool isModifierChange(const XEvent& event) const;

private:
    void selectRawKeyEvents(ModifierKeys& modifierKeys);
    void run(Handler& handler);
    std::vector<ReadEvent> readPendingEvents();
    std::optional<RawKey> rawKeyOf(XGenericEventCookie& cookie);

    std::shared_ptr<ISystemApi> systemApi;
    Display* display;
    unsigned long rootWindow;
    int keyboardEventBase = -1;
    // XInput's major opcode while its raw key events are selected, else -1.
    int rawKeyEventsOpcode = -1;
    EventWait eventWait;
    std::thread thread;
    std::atomic<bool> running{true};
};

} // namespace korva::platform::Linux
