#pragma once

#include <optional>
#include <string>

namespace korva::platform::Linux {

// Why the X server of a local display (":0", ":0.1", "unix:0") refuses connections, in the
// server's own words, such as "Maximum number of clients reached" at its client limit. Asks
// with a connection setup of its own, without authorization; so a refusal for the want of it
// says nothing of a connection that had one, and counts as none. None where no server answers,
// where it accepts the connection, and for any other display name.
std::optional<std::string> connectionRefusal(const std::string& displayName);

} // namespace korva::platform::Linux
