#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <memory>
#include <optional>

namespace korva::platform::Linux {

// libXi, opened at run time: the module links libX11 alone, and works on (with less precision)
// where libXi is not installed.
class XInputLibrary {
public:
    // None when libXi cannot be loaded or lacks a function the engine calls.
    static std::optional<XInputLibrary> load();

    Status queryVersion(Display* display, int* major, int* minor) const;
    int selectEvents(Display* display, Window window, XIEventMask* masks, int count) const;
    int grabKeycode(Display* display, int deviceId, int keycode, Window window, int grabMode,
                    int pairedDeviceMode, int ownerEvents, XIEventMask* mask, int modifierCount,
                    XIGrabModifiers* modifiers) const;
    Status ungrabKeycode(Display* display, int deviceId, int keycode, Window window,
                         int modifierCount, XIGrabModifiers* modifiers) const;

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    using QueryVersion = Status (*)(Display*, int*, int*);
    using SelectEvents = int (*)(Display*, Window, XIEventMask*, int);
    using GrabKeycode = int (*)(Display*, int, int, Window, int, int, Bool, XIEventMask*, int,
                                XIGrabModifiers*);
    using UngrabKeycode = Status (*)(Display*, int, int, Window, int, XIGrabModifiers*);
    struct Functions {
        QueryVersion queryVersion;
        SelectEvents selectEvents;
        GrabKeycode grabKeycode;
        UngrabKeycode ungrabKeycode;
    };

    XInputLibrary(std::shared_ptr<void> handle, const Functions& functions);

    std::shared_ptr<void> handle;
    Functions functions;
};

} // namespace korva::platform::Linux
