#include "system/x11/RootWindowConnection.h"

#include "system/x11/BoundedClose.h"
#include "system/x11/XProtocolErrors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

constexpr std::chrono::milliseconds closeLimit{100};

struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};

} // namespace

void RootWindowConnection::Close::operator()(_XDisplay* display) const {
    forgetXErrorsOf(display);
    closeDisplayWithin(display, closeLimit);
}

RootWindowConnection::RootWindowConnection() = default;

RootWindowConnection::~RootWindowConnection() = default;

_XDisplay* RootWindowConnection::display() {
    if (!connection) {
        connection.reset(XOpenDisplay(nullptr));
        // The connection's errors stay with it, so the process-wide handler prints none.
        if (connection) {
            keepXErrorsOf(connection.get());
        }
    }
    return connection.get();
}

std::optional<std::string> RootWindowConnection::text(const char* property) {
    Display* const x = display();
    if (x == nullptr) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, property, False), 0, 64 * 1024,
                           False, utf8, &type, &format, &count, &remaining, &data) != Success) {
        return std::nullopt;
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (type != utf8 || format != 8 || data == nullptr) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(data), count);
}

void RootWindowConnection::send(const char* messageType, long value) {
    Display* const x = display();
    if (x == nullptr) {
        throw std::runtime_error(std::string("no X display to send ") + messageType + " to");
    }
    const Window root = DefaultRootWindow(x);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = x;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(x, messageType, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = value;
    XSendEvent(x, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(x);
}

} // namespace korva::platform::Linux
