#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "keyboard/KeyEventLoop.h"
#include "keyboard/KeyGrabs.h"
#include "keyboard/Keymap.h"
#include "keyboard/LockWindows.h"
#include "keyboard/ModifierKeys.h"
#include "keys/IPlatformApi.h"
#include "keys/KeyCombination.h"
#include "system/x11/ISystemApi.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace korva::platform::Linux {

// The keyboard engine: its own X connection, the binding table, the grabs and the event thread
// that turns key events of grabbed combinations into calls of their callbacks, one at a time
// and in the order the server sent them.
//
// Lock order: the engine mutex first, then the display lock; never the reverse. The event
// thread waits for its connection with neither held.
class KeyboardApi : public IPlatformApi, private KeyEventLoop::Handler {
public:
    // Opens the display named by DISPLAY and starts the event thread; throws when there is
    // no X server to talk to.
    KeyboardApi(std::shared_ptr<ISystemApi> systemApi,
                std::shared_ptr<IDesktopShortcutManager> shortcutManager);
    ~KeyboardApi() override;

    KeyboardApi(const KeyboardApi&) = delete;
    KeyboardApi& operator=(const KeyboardApi&) = delete;

    // Each sends its requests to the server before it returns (lock, unlock, unbind and a bind
    // while locked also wait for the server to have handled them, and lock and bind return what
    // it refused): a key typed afterwards meets the grabs as they are now. lock, and bind while
    // locked, wait a bounded time for the desktop to let go of the combinations whose shortcuts
    // the manager has just switched off. The event thread hands an unbound binding what its grab
    // took before the server handled the ungrab, and the releases of the keys that pressed.
    UntakenCombinations lock() override;
    void unlock() override;
    UntakenCombinations bind(KeyCombination combination,
                             std::function<void(bool)> callback) override;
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

    // What the event loop reads, under the engine mutex (KeyboardEvents.cpp).
    void handle(const ReadEvent& readEvent, bool anotherChangeFollows) override;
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
    void releaseKeysHeldUnderGrab();
    // Once what was read is handled: answers the refusals read, and lets go of the retiring
    // bindings and lock windows that no event still unread can fall into.
    void settleWhatWasRead() override;
    void forgetRetiredUpTo(unsigned long handledSerial);
    void refreshKeymap();

    // Grabs, under the engine mutex and the display lock (KeyboardApi.cpp).
    // Selects the root window's key events and grabs every binding but those in later, whose
    // grabs the caller makes with grabJustFreed.
    void grabBindings(const std::set<KeyCombination>& later = {});
    // Waits for the server to have handled every grab sent, and answers its refusals.
    void settleAndWake();
    // Ends a bind whose grab was there already: nothing to wait for, and the event thread
    // looks again for events, which the flush may have read off the socket into Xlib's queue.
    void flushAndWake();
    // Ends lock, unlock and unbind, whose thousands of grabs can keep the server busy for a
    // while: they are in force when the call returns.
    void syncAndWake();

    std::shared_ptr<ISystemApi> systemApi;
    std::shared_ptr<IDesktopShortcutManager> shortcutManager;
    Bindings bindings;
    std::mutex mutex;
    Display* display = nullptr;
    unsigned long rootWindow = 0;
    ModifierKeys modifierKeys;
    // Made once the connection is. The grabs hold the keymap, which the event thread renews.
    std::optional<KeyEventLoop> events;
    std::optional<KeyGrabs> grabs;
    // X keys whose press reached a binding, and that binding: their repeats and release go
    // there too, and nowhere else. An entry goes before its binding does.
    std::map<int, const Binding*> heldKeys;
    // The X key whose press a grab took for a binding: the keyboard stays this connection's
    // until that key goes up, and nothing is frozen meanwhile.
    std::optional<int> activeGrabKey;
    // In the order unbound; a list, so that heldKeys can point into it.
    std::list<RetiringBinding> retiring;
    LockWindows lockWindows;
    std::atomic<bool> locked{false};
};

} // namespace korva::platform::Linux
