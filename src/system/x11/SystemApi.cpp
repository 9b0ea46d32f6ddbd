#include "system/x11/SystemApi.h"

#include "system/x11/BoundedClose.h"
#include "system/x11/ConnectionRefusal.h"
#include "system/x11/XConnectionLoss.h"
#include "system/x11/XProtocolErrors.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <chrono>

namespace korva::platform::Linux {

namespace {

// Before any Xlib call of this module, and once: XInitThreads must come before every other
// Xlib call and is itself not safe to call from two threads at once, as workers constructing
// their first IOManager together would. Loading the library happens once, under the loader's
// lock.
[[maybe_unused]] const Status threadsOn = XInitThreads();

// A server that answers takes well under this; one that is stopped does not hold an exit.
constexpr std::chrono::milliseconds closeLimit{100};

} // namespace

SystemApi::SystemApi() {
    XSetErrorHandler(handleXProtocolError);
    XSetIOErrorHandler(handleXConnectionLoss);
}

Display* SystemApi::OpenDisplay(char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (display != nullptr) {
        keepXErrorsOf(display);
    }
    return display;
}

std::optional<std::string> SystemApi::ConnectionRefusal(const std::string& displayName) {
    return connectionRefusal(displayName);
}

void SystemApi::CloseDisplay(Display* display) {
    forgetXErrorsOf(display);
    closeDisplayWithin(display, closeLimit);
}

void SystemApi::LockDisplay(Display* display) { XLockDisplay(display); }

void SystemApi::UnlockDisplay(Display* display) { XUnlockDisplay(display); }

unsigned long SystemApi::GetRootWindow(Display* display) { return DefaultRootWindow(display); }

int SystemApi::XConnectionNumber(Display* display) { return ::XConnectionNumber(display); }

int SystemApi::EventsQueued(Display* display, int mode) { return XEventsQueued(display, mode); }

void SystemApi::NextEvent(Display* display, XEvent* event) { XNextEvent(display, event); }

void SystemApi::Flush(Display* display) { XFlush(display); }

void SystemApi::FlushWithin(Display* display, int milliseconds) {
    flushWithin(display, std::chrono::milliseconds(milliseconds));
}

void SystemApi::Sync(Display* display, bool discard) { XSync(display, discard ? True : False); }

unsigned long SystemApi::XNextRequest(Display* display) { return ::XNextRequest(display); }

unsigned long SystemApi::XLastKnownRequestProcessed(Display* display) {
    return ::XLastKnownRequestProcessed(display);
}

std::vector<XRequestError> SystemApi::TakeErrors(Display* display) {
    return takeXErrorsOf(display);
}

void SystemApi::SetErrorsQuiet(Display* display, bool quiet) { setXErrorsQuiet(display, quiet); }

void SystemApi::GrabKey(Display* display, int keycode, unsigned int modifiers,
                        unsigned long grabWindow, int ownerEvents, int pointerMode,
                        int keyboardMode) {
    XGrabKey(display, keycode, modifiers, grabWindow, ownerEvents, pointerMode, keyboardMode);
}

void SystemApi::AllowEvents(Display* display, int mode, unsigned long time) {
    XAllowEvents(display, mode, time);
}

void SystemApi::UngrabKey(Display* display, int keycode, unsigned int modifiers,
                          unsigned long grabWindow) {
    XUngrabKey(display, keycode, modifiers, grabWindow);
}

void SystemApi::SelectInput(Display* display, unsigned long window, long eventMask) {
    XSelectInput(display, window, eventMask);
}

void SystemApi::QueryKeymap(Display* display, char* keys) { XQueryKeymap(display, keys); }

unsigned long SystemApi::KeycodeToKeysym(Display* display, unsigned char keycode,
                                         unsigned int group, unsigned int level) {
    return XkbKeycodeToKeysym(display, keycode, group, level);
}

unsigned char SystemApi::KeysymToKeycode(Display* display, unsigned long keysym) {
    return XKeysymToKeycode(display, keysym);
}

unsigned long SystemApi::LookupKeysym(XKeyEvent* keyEvent, int index) {
    return XLookupKeysym(keyEvent, index);
}

bool SystemApi::XkbSetDetectableAutoRepeat(Display* display, bool detectable) {
    Bool supported = False;
    ::XkbSetDetectableAutoRepeat(display, detectable ? True : False, &supported);
    return supported != False;
}

int SystemApi::XkbQueryExtension(Display* display) {
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!::XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor)) {
        return -1;
    }
    return eventBase;
}

void SystemApi::XkbSelectEvents(Display* display, unsigned int device, unsigned int affect,
                                unsigned int values) {
    ::XkbSelectEvents(display, device, affect, values);
}

void SystemApi::XkbSelectEventDetails(Display* display, unsigned int device, unsigned int eventType,
                                      unsigned long affect, unsigned long details) {
    ::XkbSelectEventDetails(display, device, eventType, affect, details);
}

void SystemApi::RefreshKeyboardMapping(XMappingEvent* event) { XRefreshKeyboardMapping(event); }

XModifierKeymap* SystemApi::GetModifierMapping(Display* display) {
    return XGetModifierMapping(display);
}

void SystemApi::FreeModifiermap(XModifierKeymap* modifierMap) { XFreeModifiermap(modifierMap); }

XkbDescPtr SystemApi::XkbGetMap(Display* display, unsigned int which, unsigned int device) {
    return ::XkbGetMap(display, which, device);
}

bool SystemApi::XkbGetNames(Display* display, unsigned int which, XkbDescPtr keyboard) {
    return ::XkbGetNames(display, which, keyboard) == Success;
}

void SystemApi::XkbFreeKeyboard(XkbDescPtr keyboard, unsigned int which, bool freeAll) {
    ::XkbFreeKeyboard(keyboard, which, freeAll ? True : False);
}

int SystemApi::QueryExtension(Display* display, const char* name) {
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    return XQueryExtension(display, name, &opcode, &firstEvent, &firstError) ? opcode : -1;
}

bool SystemApi::XIQueryVersion(Display* display, int major, int minor) {
    if (!xInput) {
        return false;
    }
    int offeredMajor = major;
    int offeredMinor = minor;
    return xInput->queryVersion(display, &offeredMajor, &offeredMinor) == Success &&
           (offeredMajor > major || (offeredMajor == major && offeredMinor >= minor));
}

void SystemApi::XISelectEvents(Display* display, unsigned long window, int deviceId,
                               const std::vector<int>& eventTypes) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : eventTypes) {
        XISetMask(bits, type);
    }
    XIEventMask mask{deviceId, static_cast<int>(sizeof bits), bits};
    xInput->selectEvents(display, window, &mask, 1);
}

namespace {

std::vector<XIGrabModifiers> grabModifiersOf(const std::vector<unsigned int>& modifiers) {
    std::vector<XIGrabModifiers> sets;
    for (unsigned int set : modifiers) {
        sets.push_back({static_cast<int>(set), 0});
    }
    return sets;
}

} // namespace

std::vector<unsigned int> SystemApi::XIGrabKeycode(Display* display, int keycode,
                                                   unsigned long window,
                                                   const std::vector<unsigned int>& modifiers) {
    if (!xInput) {
        return {};
    }
    unsigned char bits[XIMaskLen(XI_KeyRelease)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    std::vector<XIGrabModifiers> sets = grabModifiersOf(modifiers);
    // libXi writes the refused sets over the first entries.
    const int refusedCount = xInput->grabKeycode(display, XIAllMasterDevices, keycode, window,
                                                 XIGrabModeAsync, XIGrabModeAsync, False, &mask,
                                                 static_cast<int>(sets.size()), sets.data());
    std::vector<unsigned int> refused;
    for (int i = 0; i < refusedCount && i < static_cast<int>(sets.size()); ++i) {
        refused.push_back(static_cast<unsigned int>(sets[i].modifiers));
    }
    return refused;
}

void SystemApi::XIUngrabKeycode(Display* display, int keycode, unsigned long window,
                                const std::vector<unsigned int>& modifiers) {
    if (!xInput) {
        return;
    }
    std::vector<XIGrabModifiers> sets = grabModifiersOf(modifiers);
    xInput->ungrabKeycode(display, XIAllMasterDevices, keycode, window,
                          static_cast<int>(sets.size()), sets.data());
}

bool SystemApi::GetEventData(Display* display, XGenericEventCookie* cookie) {
    return XGetEventData(display, cookie) != False;
}

void SystemApi::FreeEventData(Display* display, XGenericEventCookie* cookie) {
    XFreeEventData(display, cookie);
}

} // namespace korva::platform::Linux
