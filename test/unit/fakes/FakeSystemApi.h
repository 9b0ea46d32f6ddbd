#pragma once

#include "system/x11/ISystemApi.h"

#include <X11/extensions/XInput2.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace korva::test {

// An X server in memory: a keyboard map, a modifier mapping, a queue of events behind a
// descriptor that is readable while events wait, and the keys held down. It records every
// request that changes the server, and notes any Xlib call made without the display lock.
class FakeSystemApi : public platform::Linux::ISystemApi {
public:
    static constexpr unsigned long rootWindow = 0x1e3;
    static constexpr int keyboardEventBase = 85;
    static constexpr int xInputOpcode = 131;

    FakeSystemApi();
    ~FakeSystemApi() override;

    // Keyboard map: which X key code produces a keysym (none: 0).
    void mapKey(unsigned long keysym, unsigned char keycode);
    void unmapKey(unsigned long keysym);
    unsigned char keycodeOf(unsigned long keysym) const;
    // What a key shows on its first level; by default the smallest keysym mapped on it.
    void setFirstLevel(unsigned char keycode, unsigned long keysym);
    // The keys (by keysym) of modifier 0 (Shift) to 7 (Mod5). By default Shift, Lock (Caps
    // Lock), Control, Mod1 (Alt), Mod2 (Num Lock) and Mod4 (Super).
    void setModifierMapping(int modifier, const std::vector<unsigned long>& keysyms);
    // XKB's name of an X key, such as "RALT"; none by default.
    void nameKey(unsigned char keycode, const std::string& name);

    void failOpenDisplay() { openDisplayFails = true; }
    // What ConnectionRefusal answers; none by default.
    void refuseConnections(std::string reason) { refusal = std::move(reason); }
    // The server offers XInput 2.2, and libXi is there: once selected, every key that holdKey,
    // releaseKey, pressModifier or releaseModifier moves sends its raw event first.
    void offerRawKeyEvents();
    // Another client holds the key under these modifiers: a grab that covers them (AnyModifier
    // included) is refused with BadAccess, as the server refuses it.
    void holdElsewhere(unsigned char keycode, unsigned int modifiers);
    // A desktop that lets go of a shortcut a while after its setting changed: another client
    // holds the key under these modifiers for the next refusals grabs that meet them, core
    // ones or, withXInput, XInput 2 ones (a core grab and an XInput 2 grab never meet).
    void holdElsewhereFor(unsigned char keycode, unsigned int modifiers, int refusals,
                          bool withXInput = false);
    // A desktop that grabs all its keys anew, one after another: for the grabs of the kind that
    // meet these modifiers, the key is held elsewhere (true) or free in turn, each phase for
    // its count of grabs; after the last phase it stays as that one leaves it.
    void passElsewhere(unsigned char keycode, unsigned int modifiers, bool withXInput,
                       std::vector<std::pair<bool, int>> phases);
    // Whether an error is still to be taken. Errors travel with the events: while events are
    // held back, so are they.
    bool hasErrorsUntaken() const;
    // As the server would send it now: the state holds the modifiers of the keys held and the
    // lock modifiers switched on; the serial is the last request's; the time is one more than
    // the last key event's, starting from 1.
    void queueKeyEvent(bool pressed, unsigned long keysym);
    // XKB's notice of a new keyboard mapping.
    void queueMappingChange();
    // A modifier key goes down or up, and XKB's notice of the modifiers that changed with it
    // is queued (none when they did not: the other side was held).
    void pressModifier(unsigned long keysym);
    void releaseModifier(unsigned long keysym);
    void holdKey(unsigned long keysym);
    void releaseKey(unsigned long keysym);
    // Caps Lock's or Num Lock's bit, as the lock keys leave it in every state.
    void setLockedModifiers(unsigned int state);
    // While held back, the event thread finds nothing to read, as if the events were still on
    // their way; releasing makes the connection readable.
    void holdBackEvents();
    void releaseEvents();

    // The recorded requests, e.g. "GrabKey 38 0x1 0x1e3 0 1 0".
    std::vector<std::string> requests() const;
    void clearRequests();
    // For collaborators that share the request log.
    void note(const std::string& entry) { record(entry); }
    // Until the event thread has taken every queued event, handled them, and come back to
    // find nothing more.
    void waitUntilIdle();
    // How often the event thread has looked for events.
    int reads() const;
    bool hasUnlockedCalls() const;
    bool displayLockedByThisThread() const;

    Display* OpenDisplay(char* displayName) override;
    std::optional<std::string> ConnectionRefusal(const std::string& displayName) override;
    void CloseDisplay(Display* display) override;
    void LockDisplay(Display* display) override;
    void UnlockDisplay(Display* display) override;
    unsigned long GetRootWindow(Display* display) override;
    int XConnectionNumber(Display* display) override;
    int EventsQueued(Display* display, int mode) override;
    void NextEvent(Display* display, XEvent* event) override;
    void Flush(Display* display) override;
    void FlushWithin(Display* display, int milliseconds) override;
    void Sync(Display* display, bool discard) override;
    unsigned long XNextRequest(Display* display) override;
    unsigned long XLastKnownRequestProcessed(Display* display) override;
    std::vector<platform::Linux::XRequestError> TakeErrors(Display* display) override;
    void SetErrorsQuiet(Display* display, bool quiet) override;
    void GrabKey(Display* display, int keycode, unsigned int modifiers, unsigned long grabWindow,
                 int ownerEvents, int pointerMode, int keyboardMode) override;
    void AllowEvents(Display* display, int mode, unsigned long time) override;
    void UngrabKey(Display* display, int keycode, unsigned int modifiers,
                   unsigned long grabWindow) override;
    void SelectInput(Display* display, unsigned long window, long eventMask) override;
    void QueryKeymap(Display* display, char* keys) override;
    unsigned long KeycodeToKeysym(Display* display, unsigned char keycode, unsigned int group,
                                  unsigned int level) override;
    unsigned char KeysymToKeycode(Display* display, unsigned long keysym) override;
    unsigned long LookupKeysym(XKeyEvent* keyEvent, int index) override;
    bool XkbSetDetectableAutoRepeat(Display* display, bool detectable) override;
    int XkbQueryExtension(Display* display) override;
    void XkbSelectEvents(Display* display, unsigned int device, unsigned int affect,
                         unsigned int values) override;
    void XkbSelectEventDetails(Display* display, unsigned int device, unsigned int eventType,
                               unsigned long affect, unsigned long details) override;
    void RefreshKeyboardMapping(XMappingEvent* event) override;
    XModifierKeymap* GetModifierMapping(Display* display) override;
    void FreeModifiermap(XModifierKeymap* modifierMap) override;
    XkbDescPtr XkbGetMap(Display* display, unsigned int which, unsigned int device) override;
    bool XkbGetNames(Display* display, unsigned int which, XkbDescPtr keyboard) override;
    void XkbFreeKeyboard(XkbDescPtr keyboard, unsigned int which, bool freeAll) override;
    int QueryExtension(Display* display, const char* name) override;
    bool XIQueryVersion(Display* display, int major, int minor) override;
    void XISelectEvents(Display* display, unsigned long window, int deviceId,
                        const std::vector<int>& eventTypes) override;
    std::vector<unsigned int> XIGrabKeycode(Display* display, int keycode, unsigned long window,
                                            const std::vector<unsigned int>& modifiers) override;
    void XIUngrabKeycode(Display* display, int keycode, unsigned long window,
                         const std::vector<unsigned int>& modifiers) override;
    bool GetEventData(Display* display, XGenericEventCookie* cookie) override;
    void FreeEventData(Display* display, XGenericEventCookie* cookie) override;

private:
    void record(const std::string& request);
    void expectLocked(const char* call);
    void queue(const XEvent& event);
    void becomeReadable();
    void changeModifier(unsigned long keysym, bool pressed);
    void queueRawKey(unsigned char keycode, bool pressed);
    // Whether a grab of the kind meets a hold of holdElsewhereFor, which it then uses up once.
    bool meetsHoldFor(unsigned char keycode, unsigned int modifiers, bool withXInput);
    unsigned long firstLevelOf(unsigned char keycode) const;
    unsigned int stateNow() const;

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::map<unsigned long, unsigned char> keycodes;
    std::map<unsigned char, unsigned long> firstLevels;
    std::map<int, std::vector<unsigned long>> modifierKeys;
    std::map<unsigned char, std::string> keyNames;
    std::deque<XEvent> events;
    std::set<unsigned char> keysDown;
    unsigned int lockedModifiers = 0;
    bool heldBack = false;
    std::vector<std::string> recorded;
    std::map<unsigned char, std::set<unsigned int>> heldElsewhere;
    // Per key, modifiers and kind (XInput 2 or not): how many grabs more it refuses.
    std::map<std::tuple<unsigned char, unsigned int, bool>, int> heldElsewhereFor;
    // Per key, modifiers and kind: the phases of passElsewhere still to come.
    std::map<std::tuple<unsigned char, unsigned int, bool>, std::deque<std::pair<bool, int>>>
        passes;
    std::vector<platform::Linux::XRequestError> errors;
    std::vector<std::string> unlockedCalls;
    std::thread::id lockHolder;
    int lockDepth = 0;
    int readCount = 0;
    unsigned long queuedCount = 0;
    unsigned long takenCount = 0;
    unsigned long takenSinceEmpty = 0;
    unsigned long takenWhenIdle = 0;
    unsigned long requestSerial = 0;
    unsigned long keyEventTime = 0;
    // What a client would know the server has handled: the serial of the last event read, of
    // the last Sync's reply and of the errors taken. Events held back are still on the wire.
    unsigned long processedSerial = 0;
    int readableFd;
    bool openDisplayFails = false;
    std::optional<std::string> refusal;
    bool rawKeyEventsOffered = false;
    bool rawKeyEventsSelected = false;
    // The data of the one cookie whose data is taken, as libXi would allocate it.
    XIRawEvent takenRawEvent{};
    bool displayOpen = false;
    char fakeDisplay = 0;
};

} // namespace korva::test
