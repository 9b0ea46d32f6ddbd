#pragma once

#include <X11/Xlib.h>

namespace korva::platform::Linux {

// The Xlib operations the keyboard engine needs, one per Xlib call, so the engine can be
// driven by a fake in tests.
class ISystemApi {
public:
    virtual Display* OpenDisplay(char* displayName) = 0;
    virtual void CloseDisplay(Display* display) = 0;
    virtual void LockDisplay(Display* display) = 0;
    virtual void UnlockDisplay(Display* display) = 0;
    virtual unsigned long GetRootWindow(Display* display) = 0;
    virtual bool CheckTypedEvent(Display* display, int eventType, XEvent* event) = 0;
    virtual void GrabKey(Display* display, int keycode, unsigned int modifiers,
                         unsigned long grabWindow, int ownerEvents, int pointerMode,
                         int keyboardMode) = 0;
    virtual void UngrabKey(Display* display, int keycode, unsigned int modifiers,
                           unsigned long grabWindow) = 0;
    virtual void SelectInput(Display* display, unsigned long window, long eventMask) = 0;
    virtual void QueryKeymap(Display* display, char* keys) = 0;
    virtual unsigned long KeycodeToKeysym(Display* display, unsigned char keycode,
                                          unsigned int group, unsigned int level) = 0;
    virtual unsigned char KeysymToKeycode(Display* display, unsigned long keysym) = 0;
    virtual unsigned long LookupKeysym(XKeyEvent* keyEvent, int index) = 0;
    virtual ~ISystemApi() = default;
};

} // namespace korva::platform::Linux
