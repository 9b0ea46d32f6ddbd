#pragma once

#include "system/x11/ISystemApi.h"
#include "system/x11/XInputLibrary.h"

#include <optional>

namespace korva::platform::Linux {

// Xlib itself. Xlib's thread support is switched on when the module is loaded; constructing
// one installs the process-wide X error handlers, which stay installed for the rest of the
// process.
class SystemApi : public ISystemApi {
public:
    SystemApi();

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
    std::vector<XRequestError> TakeErrors(Display* display) override;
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
    std::optional<XInputLibrary> xInput = XInputLibrary::load();
};

} // namespace korva::platform::Linux
