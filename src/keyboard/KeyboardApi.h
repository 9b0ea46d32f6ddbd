#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "keyboard/GrabTable.h"
#include "keyboard/Keymap.h"
#include "keyboard/LockWindows.h"
#include "keyboard/ModifierKeys.h"
#include "keys/IPlatformApi.h"
#include "keys/KeyCombination.h"
#include "system/posix/EventWait.h"
#include "system/x11/ISystemApi.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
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
    // lock, and bind while locked, wait a bounded time for the desktop to let go of the
    // combinations whose shortcuts the manager has just switched off. bind otherwise and
    // unbind wait for nothing: the event thread answers a bind's refused grab when the refusal
    // arrives, and hands an unbound binding what its grab took before the server handled the
    // ungrab, and the releases of the keys that pressed.
    void lock() override;
    void unlock() override;
    void bind(KeyCombination combination, std::function<void(bool)> callback) override;
    void unbind(KeyCombination combination) override;

    // AnyModifier for the empty set; throws for a key code that is no modifier key.
    static unsigned int convertModifierKeysIntoModifierMask(const std::set<unsigned int>& keys);

private:
    using Bindings = std::map<KeyCombination, std::function<void(bool)>>;
    using Binding = Bindings::value_type;
    // Unbound while events its grab took may still be unread: those whose serial is before
    // lastRequest (the unbind's last request) are its, and so are the repeats and the release
    // of a key one of them pressed.
    struct RetiringBinding {
        Binding binding;
        unsigned long lastRequest;
    };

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
    // The binding a key event of this combination and serial is for: an unbound one whose
    // grab took it, else the one bound now; none without either.
    const Binding* bindingFor(const KeyCombination& combination, unsigned long serial) const;
    void deliver(const Binding& binding, bool pressed);
    // The grabs are synchronous: a press that one of them took froze the keyboard until this
    // says whether a binding takes it (it goes on, grabbed until the key is up) or not (the
    // server sends it on as if there were no grab). A press made while a grab is active froze
    // nothing.
    void answerGrab(const XKeyEvent& key, bool taken);
    // The keys held on a binding that is going away get their release now.
    void releaseHeldKeysOf(Bindings::iterator binding);
    // Once what was read is handled: answers the refusals read, and lets go of the retiring
    // bindings and lock windows that no event still unread can fall into.
    void settleWhatWasRead();
    void forgetRetiredUpTo(unsigned long handledSerial);
    void refreshKeymap();

    // A grab whose answer has not been read: its serial, to match the server's refusal with it.
    struct SentGrab {
        unsigned long serial;
        int keycode;
        unsigned int modifiers;
    };

    // Grabs, under the engine mutex and the display lock (KeyboardGrabs.cpp).
    void grab(const KeyCombination& combination);
    void ungrab(const KeyCombination& combination);
    void send(const std::vector<GrabRequest>& requests);
    void grabKey(int keycode, unsigned int modifiers);
    // Per X key code, modifier states.
    using KeyStates = std::map<int, std::set<unsigned int>>;
    // Selects the root window's key events (once for the connection) and grabs every binding
    // but those in later, whose grabs the caller makes with grabJustFreed.
    void grabBindings(const std::set<KeyCombination>& later = {});
    // Waits for the server to have handled every grab sent, and answers its refusals.
    void settleAndWake();
    // The refusals read so far, answered: says which combinations stay another client's.
    void answerRefusals();
    // Where the server refused a key without modifiers (another client holds it with some),
    // grabs the key's modifier states one by one instead: the states refused then.
    KeyStates withStatesOneByOne(KeyStates refused);
    void reportRefusals(const KeyStates& refused);
    // Per X key code, the modifier states of the grabs refused among the errors read so far;
    // the grabs answered are waited for no more.
    KeyStates takeRefusals();
    void grabStatesOneByOne(const std::vector<int>& keycodes, KeyStates& refused);
    // The bits the lock keys add to a state.
    unsigned int lockBits() const;

    // The grabs a lock makes once the desktop has let go of the shortcuts it just switched off
    // (switchedOff), under the engine mutex without the display lock (KeyboardFreedGrabs.cpp):
    // the bound combinations on them (freed), and, once the desktop has let go of every one,
    // the combinations bound without modifiers (alone), whose grab takes every state of the
    // key. Until then, or until a limit, refusals of freed are asked again and the switched-off
    // combinations tried with XInput 2 grabs, which meet the desktops that grab so; only what
    // is still refused then is answered.
    void grabJustFreed(const std::vector<KeyCombination>& freed,
                       const std::vector<KeyChord>& switchedOff,
                       const std::vector<KeyCombination>& alone);
    // The states of a combination's grab that the desktop gave up; none for a key no key of
    // the keyboard produces.
    void addFreedStates(int xKeycode, unsigned int mask, KeyStates& states) const;
    // Waits for the server, with no line from the error handler: the refusals then.
    KeyStates quietRefusals();
    // Those of the states refused that a combination of freed covers.
    KeyStates freedAmong(const KeyStates& refused, const KeyStates& freed) const;
    // The states of freed that an XInput 2 grab (or also a core grab, with core) finds
    // another client's; each grab is let go at once.
    KeyStates heldForXInput(const KeyStates& freed);
    KeyStates heldForCore(const KeyStates& states);
    // Until none of states is held elsewhere and has stayed so for quietFor, or until deadline:
    // what is still held then.
    KeyStates waitUntilFree(const KeyStates& states, bool core,
                            std::chrono::steady_clock::time_point deadline,
                            std::chrono::steady_clock::duration quietFor);
    // Ends bind and unbind: their requests reach the server now, ahead of any key typed after
    // the call, and the event thread looks again for events, which the flush may have read
    // off the socket into Xlib's queue.
    void flushAndWake();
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
    // In the order sent.
    std::deque<SentGrab> unansweredGrabs;
    bool rootWindowSelected = false;
    ModifierKeys modifierKeys;
    // X keys whose press reached a binding, and that binding: their repeats and release go
    // there too, and nowhere else. An entry goes before its binding does.
    std::map<int, const Binding*> heldKeys;
    // The X key whose press a grab took for a binding: the keyboard stays this connection's
    // until that key goes up, and nothing is frozen meanwhile.
    std::optional<int> activeGrabKey;
    // In the order unbound; a list, so that heldKeys can point into it.
    std::list<RetiringBinding> retiring;
    LockWindows lockWindows;
    EventWait eventWait;
    std::thread eventThread;
    std::atomic<bool> running{true};
    std::atomic<bool> locked{false};
};

} // namespace korva::platform::Linux
