#pragma once

#include "system/dbus/SdBusLibrary.h"

#include <string>

namespace korva::platform::Linux {

// sd-bus sends its whole SASL handshake at once (AUTH EXTERNAL, DATA, BEGIN in one write) and
// reads the bus's answers after. A Flatpak sandbox's bus proxy before xdg-dbus-proxy 0.1.6
// (Debian 12 has 0.1.4) takes the client's BEGIN for the end of the handshake and the bus's
// answers that follow for a message, which it cannot read: it closes the connection, and every
// call of sd-bus fails with "Transport endpoint is not connected" (GDBus waits for each answer
// and gets through). So behind such a proxy the handshake is made here, one line at a time, on
// the socket at socketPath; sd-bus makes its own with a stand-in on a socket pair, and once it
// has sent its first message, that message goes on to the bus and the authenticated socket
// takes the pair's place under sd-bus's descriptor.
//
// Returns a started connection whose Hello is on its way; throws std::runtime_error, saying
// what failed.
sd_bus* openAuthenticatedStepwise(const SdBusLibrary& library, const std::string& socketPath);

// The socket of a "unix:path=" address, empty for any other address.
std::string unixSocketPathOf(const std::string& address);

} // namespace korva::platform::Linux
