#pragma once

#include "system/ISystemApi.h"

namespace korva::platform::Linux {

// Xlib itself. Constructing one switches on Xlib's thread support and installs the
// process-wide X error handlers, which stay installed for the rest of the process.
class SystemApi : public ISystemApi {
public:
    SystemApi();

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
};

} // namespace korva::platform::Linux
