#pragma once

#include "system/dbus/DBusConnection.h"

#include <memory>
#include <mutex>

namespace korva::platform::Linux {

// A session bus connection opened on first use, so that its owner can be made where libsystemd
// is absent. Any thread may ask for it.
class LazyDBusConnection {
public:
    // Throws what opening the connection throws.
    DBusConnection& get() {
        std::lock_guard<std::mutex> guard(mutex);
        if (!connection) {
            connection = std::make_unique<DBusConnection>();
        }
        return *connection;
    }

private:
    std::mutex mutex;
    std::unique_ptr<DBusConnection> connection;
};

} // namespace korva::platform::Linux
