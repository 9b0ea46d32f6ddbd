#include "system/x11/RootWindow.h"

#include "system/x11/BoundedClose.h"
#include "system/x11/XProtocolErrors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

constexpr std::chrono::milliseconds closeLimit{100};

struct DisplayClose {
    void operator()(Display* display) const {
        forgetXErrorsOf(display);
        closeDisplayWithin(display, closeLimit);
    }
};
using OwnedDisplay = std::unique_ptr<Display, DisplayClose>;

// The connection's errors stay with it, so the process-wide handler prints none for it.
OwnedDisplay openDisplay() {
    OwnedDisplay display(XOpenDisplay(nullptr));
    if (display) {
        keepXErrorsOf(display.get());
    }
    return display;
}

struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};

} // namespace

std::optional<std::string> rootWindowText(const char* property) {
    const OwnedDisplay display = openDisplay();
    if (!display) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display.get(), property, False);
    const Atom utf8 = XInternAtom(display.get(), "UTF8_STRING", False);
    if (XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), name, 0, 64 * 1024,
                           False, utf8, &type, &format, &count, &remaining, &data) != Success) {
        return std::nullopt;
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (type != utf8 || format != 8 || data == nullptr) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(data), count);
}

void sendToRootWindow(const char* messageType, long value) {
    const OwnedDisplay display = openDisplay();
    if (!display) {
        throw std::runtime_error(std::string("no X display to send ") + messageType + " to");
    }
    const Window root = DefaultRootWindow(display.get());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display.get();
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display.get(), messageType, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = value;
    XSendEvent(display.get(), root, False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
    // Sent once the server has it, before the connection closes.
    XSync(display.get(), False);
}

} // namespace korva::platform::Linux
