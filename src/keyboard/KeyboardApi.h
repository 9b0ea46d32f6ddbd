#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "keyboard/IPlatformApi.h"
#include "keyboard/KeyCombination.h"
#include "system/ISystemApi.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace korva::platform::Linux {

// The keyboard engine: its own X connection, the binding table, the grabs and the event thread
// that turns key events of grabbed combinations into calls of their callbacks.
//
// Lock order: the engine mutex first, then the display lock; never the reverse.
class KeyboardApi : public IPlatformApi {
public:
    // Opens the display named by DISPLAY and starts the event thread; throws when there is
    // no X server to talk to.
    KeyboardApi(std::shared_ptr<ISystemApi> systemApi,
                std::shared_ptr<IDesktopShortcutManager> shortcutManager);
    ~KeyboardApi() override;

    KeyboardApi(const KeyboardApi&) = delete;
    KeyboardApi& operator=(const KeyboardApi&) = delete;

    void lock() override;
    void unlock() override;
    void bind(KeyCombination combination, std::function<void(bool)> callback) override;
    void unbind(KeyCombination combination) override;

    // AnyModifier for the empty set; throws for a key code that is no modifier key.
    static unsigned int convertModifierKeysIntoModifierMask(const std::set<unsigned int>& keys);

private:
    struct KeyGrab {
        int keycode; // 0 when no key of the keyboard is the combination's key
        unsigned int modifiers;
    };

    void runEventLoop();
    bool takeKeyEvent(bool& pressed, unsigned long& keysym);
    void dispatch(unsigned long keysym, bool pressed);
    std::set<unsigned int> modifierKeysDown();

    KeyGrab keyGrabFor(const KeyCombination& combination);
    int xKeycodeFor(unsigned long keysym);
    // newHolder: the combination is not yet counted among the grab's holders.
    void grab(const KeyCombination& combination, bool newHolder);
    void ungrab(const KeyCombination& combination, const KeyGrab& keyGrab);
    // Whether bound combinations still hold the grab, after one holder lets go of it when
    // releaseOne is set.
    bool grabStillHeld(const KeyGrab& keyGrab, bool releaseOne);

    std::shared_ptr<ISystemApi> systemApi;
    std::shared_ptr<IDesktopShortcutManager> shortcutManager;
    std::map<KeyCombination, std::function<void(bool)>> bindings;
    std::mutex mutex;
    Display* display = nullptr;
    unsigned long rootWindow = 0;
    std::thread eventThread;
    std::atomic<bool> running{true};
    std::atomic<bool> locked{false};
    // While locked: how many bound combinations share each X grab (key code, modifiers).
    std::map<std::pair<int, unsigned int>, unsigned int> grabHolders;
};

} // namespace korva::platform::Linux
