#pragma once

#include <X11/Xlib.h>

namespace korva::platform::Linux {

// Xlib's I/O error handler, for a connection to the X server that is lost. The first thread to
// meet the loss prints one line and ends the process with status 1 at once; every other thread
// that meets it meanwhile (each engine has a connection and a thread of its own) waits for that
// end instead of running exit() alongside it. A connection that is being closed is no loss:
// its closing thread waits for good.
[[noreturn]] int handleXConnectionLoss(Display* display);

} // namespace korva::platform::Linux
