#pragma once

#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

namespace korva::platform::Linux {

// What a window manager says and is told on the root window of the display DISPLAY names,
// for a desktop's settings that the window manager keeps on no bus (Openbox's), over one
// connection of its own, opened on first use and kept: each of a lock's reads and writes asks,
// and a connection costs a millisecond to open.
class RootWindowConnection {
public:
    RootWindowConnection();
    ~RootWindowConnection();

    RootWindowConnection(const RootWindowConnection&) = delete;
    RootWindowConnection& operator=(const RootWindowConnection&) = delete;

    // A root window property of type UTF8_STRING; nothing where it is not set or there is no
    // display.
    std::optional<std::string> text(const char* property);

    // Sends a client message of messageType with value as its first long to the root window,
    // as window managers take their orders (Openbox's reconfigure is _OB_CONTROL 1). Throws
    // std::runtime_error when there is no display.
    void send(const char* messageType, long value);

private:
    struct Close {
        void operator()(_XDisplay* display) const;
    };

    // Null where no display opens.
    _XDisplay* display();

    std::unique_ptr<_XDisplay, Close> connection;
};

} // namespace korva::platform::Linux
