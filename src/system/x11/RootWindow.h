#pragma once

#include <optional>
#include <string>

namespace korva::platform::Linux {

// What a window manager says and is told on the root window of the display DISPLAY names,
// each over a connection of its own, for a desktop's settings that the window manager does not
// keep on a bus (Openbox's).

// A root window property of type UTF8_STRING; nothing where it is not set or there is no
// display.
std::optional<std::string> rootWindowText(const char* property);

// Sends a client message of messageType with value as its first long to the root window, as
// window managers take their orders (Openbox's reconfigure is _OB_CONTROL 1). Throws
// std::runtime_error when there is no display.
void sendToRootWindow(const char* messageType, long value);

} // namespace korva::platform::Linux
