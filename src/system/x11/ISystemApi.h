#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// A protocol error the server sent for one request: the request's serial and the error code.
struct XRequestError {
    unsigned long serial;
    unsigned char errorCode;
};

// The Xlib operations the keyboard engine needs, one per Xlib call and named as Xlib names
// them, so the engine can be driven by a fake in tests.
class ISystemApi {
public:
    // The connection's protocol errors are kept for TakeErrors from here on.
    virtual Display* OpenDisplay(char* displayName) = 0;
    // After OpenDisplay failed: why the server of that display refuses connections, in its
    // own words; none where it cannot tell (see ConnectionRefusal.h).
    virtual std::optional<std::string> ConnectionRefusal(const std::string& displayName) = 0;
    // Waits a bounded time for the server: a stopped one does not hold the caller.
    virtual void CloseDisplay(Display* display) = 0;
    virtual void LockDisplay(Display* display) = 0;
    virtual void UnlockDisplay(Display* display) = 0;
    virtual unsigned long GetRootWindow(Display* display) = 0;
    // The file descriptor of the connection, to wait on. (This one, XNextRequest and
    // XLastKnownRequestProcessed keep their X: the short names are Xlib macros or functions.)
    virtual int XConnectionNumber(Display* display) = 0;
    // mode: QueuedAlready, QueuedAfterReading or QueuedAfterFlush.
    virtual int EventsQueued(Display* display, int mode) = 0;
    virtual void NextEvent(Display* display, XEvent* event) = 0;
    virtual void Flush(Display* display) = 0;
    // Flushes only if the connection takes the bytes within the time given.
    virtual void FlushWithin(Display* display, int milliseconds) = 0;
    // Returns once the server has handled every request sent before.
    virtual void Sync(Display* display, bool discard) = 0;
    // The serial number the next request will carry.
    virtual unsigned long XNextRequest(Display* display) = 0;
    // The serial of the last request the server is known to have handled: that of the latest
    // event, reply or error read from the connection. Asks the server nothing.
    virtual unsigned long XLastKnownRequestProcessed(Display* display) = 0;
    // The errors the X error handler met for this connection since the last call, oldest
    // first, whichever thread read them. Each has had the handler's line unless quiet.
    virtual std::vector<XRequestError> TakeErrors(Display* display) = 0;
    // While quiet, the handler prints no line for this connection's errors: for requests whose
    // refusal the caller reports itself.
    virtual void SetErrorsQuiet(Display* display, bool quiet) = 0;
    virtual void GrabKey(Display* display, int keycode, unsigned int modifiers,
                         unsigned long grabWindow, int ownerEvents, int pointerMode,
                         int keyboardMode) = 0;
    // mode: AsyncKeyboard or ReplayKeyboard, for the event of `time` that froze the keyboard.
    virtual void AllowEvents(Display* display, int mode, unsigned long time) = 0;
    virtual void UngrabKey(Display* display, int keycode, unsigned int modifiers,
                           unsigned long grabWindow) = 0;
    virtual void SelectInput(Display* display, unsigned long window, long eventMask) = 0;
    virtual void QueryKeymap(Display* display, char* keys) = 0;
    virtual unsigned long KeycodeToKeysym(Display* display, unsigned char keycode,
                                          unsigned int group, unsigned int level) = 0;
    virtual unsigned char KeysymToKeycode(Display* display, unsigned long keysym) = 0;
    virtual unsigned long LookupKeysym(XKeyEvent* keyEvent, int index) = 0;
    // XKB's detectable auto-repeat: a held key repeats its press only. False when the server
    // cannot do it.
    virtual bool XkbSetDetectableAutoRepeat(Display* display, bool detectable) = 0;
    // The first event code of XKB, or -1 when the server has no XKB.
    virtual int XkbQueryExtension(Display* display) = 0;
    virtual void XkbSelectEvents(Display* display, unsigned int device, unsigned int affect,
                                 unsigned int values) = 0;
    virtual void XkbSelectEventDetails(Display* display, unsigned int device,
                                       unsigned int eventType, unsigned long affect,
                                       unsigned long details) = 0;
    virtual void RefreshKeyboardMapping(XMappingEvent* event) = 0;
    // Freed with FreeModifiermap.
    virtual XModifierKeymap* GetModifierMapping(Display* display) = 0;
    virtual void FreeModifiermap(XModifierKeymap* modifierMap) = 0;
    // XKB's description of the core keyboard, with the components in which filled in;
    // XkbGetNames adds names (XkbKeyNamesMask: each key's name, such as "RALT"). Freed with
    // XkbFreeKeyboard.
    virtual XkbDescPtr XkbGetMap(Display* display, unsigned int which, unsigned int device) = 0;
    virtual bool XkbGetNames(Display* display, unsigned int which, XkbDescPtr keyboard) = 0;
    virtual void XkbFreeKeyboard(XkbDescPtr keyboard, unsigned int which, bool freeAll) = 0;
    // The major opcode of the named extension, which its events carry; -1 when the server
    // has none.
    virtual int QueryExtension(Display* display, const char* name) = 0;
    // XInput 2, through libXi where it is installed: whether both it and the server offer at
    // least version major.minor. False without libXi.
    virtual bool XIQueryVersion(Display* display, int major, int minor) = 0;
    // Selects eventTypes (XI_RawKeyPress, ...) of deviceId on window.
    virtual void XISelectEvents(Display* display, unsigned long window, int deviceId,
                                const std::vector<int>& eventTypes) = 0;
    // An XInput 2 passive grab of keycode on window for every master keyboard, under each set
    // of modifiers: those of them refused because another client holds them; the rest are
    // granted. None without libXi.
    virtual std::vector<unsigned int> XIGrabKeycode(Display* display, int keycode,
                                                    unsigned long window,
                                                    const std::vector<unsigned int>& modifiers) = 0;
    virtual void XIUngrabKeycode(Display* display, int keycode, unsigned long window,
                                 const std::vector<unsigned int>& modifiers) = 0;
    // An extension's event data; freed with FreeEventData. False when there is none.
    virtual bool GetEventData(Display* display, XGenericEventCookie* cookie) = 0;
    virtual void FreeEventData(Display* display, XGenericEventCookie* cookie) = 0;
    virtual ~ISystemApi() = default;
};

} // namespace korva::platform::Linux
