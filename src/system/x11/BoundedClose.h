#pragma once

#include <X11/Xlib.h>

#include <chrono>

namespace korva::platform::Linux {

// XCloseDisplay waits for the server to answer, for as long as a stopped server stays stopped.
// This closes on a thread of its own and waits for it at most `limit`; past that, the thread
// finishes the close whenever the server answers, or ends with the process.
void closeDisplayWithin(Display* display, std::chrono::milliseconds limit);

// Whether this thread is inside the close of a display: the loss of that connection is no loss
// of the process's X server, as nothing else uses it any more.
bool closingADisplay();

// XFlush, if the connection can take bytes within `limit`: a server that reads nothing would
// keep a flush of a full socket waiting.
void flushWithin(Display* display, std::chrono::milliseconds limit);

} // namespace korva::platform::Linux
