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

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    using QueryVersion = Status (*)(Display*, int*, int*);
    using SelectEvents = int (*)(Display*, Window, XIEventMask*, int);

    XInputLibrary(std::shared_ptr<void> handle, QueryVersion queryVersion,
                  SelectEvents selectEvents);

    std::shared_ptr<void> handle;
    QueryVersion queryVersionFunction;
    SelectEvents selectEventsFunction;
};

} // namespace korva::platform::Linux
