#pragma once

#include "system/posix/FileDescriptor.h"

namespace korva::platform::Linux {

// Where the event thread sleeps: until its X connection has something to read or another
// thread wakes it. Other threads' Xlib calls can move events from the socket into Xlib's
// queue, after which the socket no longer wakes anyone: they call wake() afterwards.
class EventWait {
public:
    // Throws when the kernel gives no eventfd.
    EventWait();

    // Returns when connectionFd is readable, when it has hung up, or after a wake() (also
    // one made before the call).
    void waitFor(int connectionFd);
    void wake();

private:
    FileDescriptor wakeFd;
};

} // namespace korva::platform::Linux
