#pragma once

#include "system/dbus/DBusConnection.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The name under which the desktop portal answers.
inline constexpr char desktopPortalName[] = "org.freedesktop.portal.Desktop";
// The names of the desktop portal's backends begin with this.
inline constexpr char portalBackendNamePrefix[] = "org.freedesktop.impl.portal.desktop.";

// The answer the portal sends on a request object: 0 for success, and its string results.
struct PortalResponse {
    std::uint32_t code = 0;
    std::map<std::string, std::string> results;
};

struct PortalShortcut {
    std::string id;
    std::string description;
    std::string trigger;
};

// The desktop portal's org.freedesktop.portal.GlobalShortcuts, on a connection.
class PortalClient {
public:
    explicit PortalClient(DBusConnection& connection) : connection(connection) {}

    // The object the portal makes for a request or a session of this connection, named by
    // its token: /org/freedesktop/portal/desktop/{kind}/{sender}/{token}.
    std::string objectPath(const char* kind, const std::string& token);
    std::uint32_t globalShortcutsVersion();
    // The two requests return the portal's answer (its Response), waiting for the call's reply
    // and the answer up to timeout in all and keeping other signals meanwhile; they throw
    // UnansweredRequest when none came in time.
    PortalResponse createSession(const std::string& handleToken, const std::string& sessionToken,
                                 const std::vector<PortalShortcut>& shortcuts,
                                 std::chrono::milliseconds timeout);
    PortalResponse bindShortcuts(const std::string& sessionPath,
                                 const std::vector<PortalShortcut>& shortcuts,
                                 const std::string& handleToken, std::chrono::milliseconds timeout);
    // org.freedesktop.portal.Session.Close
    void closeSession(const std::string& sessionPath);
    // org.freedesktop.impl.portal.Session.Close of the session at each backend of the portal on
    // the bus: a backend keeps a session the portal made after the portal has gone. Throws
    // where none closed it.
    void closeBackendSessions(const std::string& sessionPath);

private:
    PortalResponse request(DBusConnection::Turn& turn, const DBusConnection::Message& message,
                           const std::string& handleToken, std::chrono::milliseconds timeout,
                           const char* what);

    DBusConnection& connection;
};

} // namespace korva::platform::Linux
