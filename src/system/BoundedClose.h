#pragma once

#include <X11/Xlib.h>

#include <chrono>

namespace korva::platform::Linux {

// XCloseDisplay waits for the server to answer, for as long as a stopped server stays stopped.
// This closes on a thread of its own and waits for it at most `limit`; past that, the thread
// finishes the close whenever the server answers, or ends with the process.
void closeDisplayWithin(Display* display, std::chrono::milliseconds limit);

// Whether the display is being closed: its loss is no loss of the process's X server then, as
// nothing uses the connection any more.
bool isBeingClosed(Display* display);

// XFlush, if the connection can take bytes within `limit`: a server that reads nothing would
// keep a flush of a full socket waiting.
void flushWithin(Display* display, std::chrono::milliseconds limit);

} // namespace korva::platform::Linux
