#pragma once

#include "system/dbus/DBusConnection.h"

#include <map>
#include <string>

namespace korva::platform::Linux {

// Xfce's settings service, org.xfce.Xfconf, on a connection.
class XfconfClient {
public:
    explicit XfconfClient(DBusConnection& connection) : connection(connection) {}

    // The string properties of a channel under base (each by its whole path), writing one as
    // a string, and removing one (its children stay).
    std::map<std::string, std::string> stringProperties(const std::string& channel,
                                                        const std::string& base);
    void setString(const std::string& channel, const std::string& property,
                   const std::string& value);
    void removeProperty(const std::string& channel, const std::string& property);

private:
    DBusConnection& connection;
};

} // namespace korva::platform::Linux
