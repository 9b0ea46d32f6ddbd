#pragma once

#include "system/ISystemApi.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korva::test {

// An X server in memory: a keyboard map, a queue of key events and the keys held down. It
// records every request that is not part of the event thread's polling, and notes any Xlib
// call made without the display lock.
class FakeSystemApi : public platform::Linux::ISystemApi {
public:
    static constexpr unsigned long rootWindow = 0x1e3;

    FakeSystemApi();

    // Keyboard map: which X key code produces a keysym (none: 0).
    void mapKey(unsigned long keysym, unsigned char keycode);
    void unmapKey(unsigned long keysym);
    unsigned char keycodeOf(unsigned long keysym) const;

    void failOpenDisplay() { openDisplayFails = true; }
    void queueKeyEvent(bool pressed, unsigned long keysym);
    void holdKey(unsigned long keysym);
    void releaseKey(unsigned long keysym);

    // The recorded requests, e.g. "GrabKey 38 0x1 0x1e3 0 1 1".
    std::vector<std::string> requests() const;
    void clearRequests();
    // For collaborators that share the request log.
    void note(const std::string& entry) { record(entry); }
    // Waits until the event thread has polled this many more times.
    void waitForPolls(int count);
    bool hasUnlockedCalls() const;
    bool displayLockedByThisThread() const;
    int pollCount() const;

    Display* OpenDisplay(char* displayName) override;
    void CloseDisplay(Display* display) override;
    void LockDisplay(Display* display) override;
    void UnlockDisplay(Display* display) override;
    unsigned long GetRootWindow(Display* display) override;
    bool CheckTypedEvent(Display* display, int eventType, XEvent* event) override;
    void GrabKey(Display* display, int keycode, unsigned int modifiers, unsigned long grabWindow,
                 int ownerEvents, int pointerMode, int keyboardMode) override;
    void UngrabKey(Display* display, int keycode, unsigned int modifiers,
                   unsigned long grabWindow) override;
    void SelectInput(Display* display, unsigned long window, long eventMask) override;
    void QueryKeymap(Display* display, char* keys) override;
    unsigned long KeycodeToKeysym(Display* display, unsigned char keycode, unsigned int group,
                                  unsigned int level) override;
    unsigned char KeysymToKeycode(Display* display, unsigned long keysym) override;
    unsigned long LookupKeysym(XKeyEvent* keyEvent, int index) override;

private:
    void record(const std::string& request);
    void expectLocked(const char* call);

    mutable std::mutex mutex;
    std::condition_variable polled;
    std::map<unsigned long, unsigned char> keycodes;
    std::deque<XEvent> events;
    std::set<unsigned char> keysDown;
    std::vector<std::string> recorded;
    std::vector<std::string> unlockedCalls;
    std::thread::id lockHolder;
    int lockDepth = 0;
    int polls = 0;
    bool openDisplayFails = false;
    bool displayOpen = false;
    char fakeDisplay = 0;
};

} // namespace korva::test
