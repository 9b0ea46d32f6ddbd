#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "keyboard/EventWait.h"
#include "keyboard/GrabTable.h"
#include "keyboard/IPlatformApi.h"
#include "keyboard/KeyCombination.h"
#include "keyboard/Keymap.h"
#include "keyboard/LockWindows.h"
#include "keyboard/ModifierKeys.h"
#include "system/ISystemApi.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace korva::platform::Linux {

// The keyboard engine: its own X connection, the binding table, the grabs and the event thread
// that turns key events of grabbed combinations into calls of their callbacks, one at a time
// and in the order the server sent them.
//
// Lock order: the engine mutex first, then the display lock; never the reverse. The event
// thread waits for its connection with neither held.
class KeyboardApi : public IPlatformApi {
public:
    // Opens the display named by DISPLAY and starts the event thread; throws when there is
    // no X server to talk to.
    KeyboardApi(std::shared_ptr<ISystemApi> systemApi,
                std::shared_ptr<IDesktopShortcutManager> shortcutManager);
    ~KeyboardApi() override;

    KeyboardApi(const KeyboardApi&) = delete;
    KeyboardApi& operator=(const KeyboardApi&) = delete;

    // Each sends its requests to the server before it returns (lock and unlock also wait for
    // the server to have handled them): a key typed afterwards meets the grabs as they are now.
    // unbind also waits until the binding has had what the grabs took up to then, and the
    // releases of its keys still held: its callback is not called once it returns.
    void lock() override;
    void unlock() override;
    void bind(KeyCombination combination, std::function<void(bool)> callback) override;
    void unbind(KeyCombination combination) override;

    // AnyModifier for the empty set; throws for a key code that is no modifier key.
    static unsigned int convertModifierKeysIntoModifierMask(const std::set<unsigned int>& keys);

private:
    using Bindings = std::map<KeyCombination, std::function<void(bool)>>;

    // A key of any keyboard went down or up: XInput 2's raw event, which comes whatever has
    // the focus or a grab, in order with the key events.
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

    // Event thread (KeyboardEvents.cpp).
    // Under the display lock, at construction: where XInput 2 is there, the keys' own events
    // say which side of a modifier is down.
    void selectRawKeyEvents();
    void runEventLoop();
    std::vector<ReadEvent> readPendingEvents();
    std::optional<RawKey> rawKeyOf(XGenericEventCookie& cookie);
    bool isMappingChange(const XEvent& event) const;
    bool isModifierChange(const XEvent& event) const;
    void handle(const ReadEvent& readEvent, bool anotherChangeFollows);
    void handleKey(const ReadEvent& readEvent);
    std::optional<KeyCombination> typedCombination(const ReadEvent& readEvent);
    void deliver(const Bindings::value_type& binding, bool pressed);
    // The keys held on a binding that is going away get their release now: nothing reaches it
    // afterwards.
    void releaseHeldKeysOf(Bindings::iterator binding);
    // Until the event thread has handled every event the server sent before this call, with
    // the engine mutex released meanwhile.
    void waitForEventsSentSoFar(std::unique_lock<std::mutex>& guard);
    // Event thread: every event read before ticket was taken has been handled.
    void noteEventsHandled(unsigned long ticket);
    void refreshKeymap();

    // Grabs, under the engine mutex and the display lock.
    void grab(const KeyCombination& combination);
    void ungrab(const KeyCombination& combination);
    void send(const std::vector<GrabRequest>& requests);
    // Ends bind: its requests reach the server now, ahead of any key typed after the call, and
    // the event thread looks again for events, which the flush may have read off the socket
    // into Xlib's queue.
    void flushAndWake();
    // Grabs every binding, with the display locked, and marks the keyboard locked.
    void grabBindings();
    // Ends lock and unlock, whose thousands of grabs can keep the server busy for a while:
    // they are in force when the call returns.
    void syncAndWake();

    std::shared_ptr<ISystemApi> systemApi;
    std::shared_ptr<IDesktopShortcutManager> shortcutManager;
    Bindings bindings;
    std::mutex mutex;
    Display* display = nullptr;
    unsigned long rootWindow = 0;
    int keyboardEventBase = -1;
    // XInput's major opcode while its raw key events are selected, else -1.
    int rawKeyEventsOpcode = -1;
    std::optional<Keymap> keymap;
    GrabTable grabs;
    ModifierKeys modifierKeys;
    // X keys whose press reached a binding, and that binding: their repeats and release go
    // there too, and nowhere else. An entry goes before its binding does.
    std::map<int, Bindings::iterator> heldKeys;
    LockWindows lockWindows;
    // A caller that waits for the events sent so far takes a ticket; the event thread hands
    // out the tickets it has served once it has handled all it read after they were taken.
    std::atomic<unsigned long> eventTickets{0};
    unsigned long servedTickets = 0;
    std::condition_variable ticketsServed;
    EventWait eventWait;
    std::thread eventThread;
    std::atomic<bool> running{true};
    std::atomic<bool> locked{false};
};

} // namespace korva::platform::Linux
