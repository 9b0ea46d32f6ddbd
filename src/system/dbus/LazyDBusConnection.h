#pragma once

#include "system/dbus/DBusConnection.h"

#include <memory>
#include <mutex>

namespace korva::platform::Linux {

// A session bus connection opened on first use, so that its owner can be made where libsystemd
// is absent, and opened again once the bus it had is gone (a session bus started anew on the
// same address). Any thread may ask for it; a connection handed out stays valid until the next
// get() finds it closed.
class LazyDBusConnection {
public:
    // Throws what opening the connection throws.
    DBusConnection& get() {
        std::lock_guard<std::mutex> guard(mutex);
        if (!connection || !connection->isOpen()) {
            connection = std::make_unique<DBusConnection>();
        }
        return *connection;
    }

private:
    std::mutex mutex;
    std::unique_ptr<DBusConnection> connection;
};

} // namespace korva::platform::Linux
