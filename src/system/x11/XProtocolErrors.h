#pragma once

#include "system/x11/ISystemApi.h"

#include <string>
#include <vector>

namespace korva::platform::Linux {

// The process-wide X error handler. It runs on whichever thread is inside Xlib when an error
// is read, on several threads at once when several connections meet errors, so it makes no
// Xlib call that is not safe so: XGetErrorText, for one, reads Xlib's error database, which
// two threads can load at once and free twice. It prints one line per error, except for a
// connection that is quiet, and keeps the errors of the connections registered below.
int handleXProtocolError(Display* display, XErrorEvent* event);

// The text the handler prints for an error code: the core protocol error's name and meaning,
// as Xlib words them, or the code's number for an extension's error.
std::string xErrorText(unsigned char errorCode);

// Connections whose errors the handler keeps until their owner takes them, to match them with
// its requests by serial.
void keepXErrorsOf(Display* display);
void forgetXErrorsOf(Display* display);
std::vector<XRequestError> takeXErrorsOf(Display* display);
// While quiet, the handler keeps the connection's errors without printing its line.
void setXErrorsQuiet(Display* display, bool quiet);

} // namespace korva::platform::Linux
