#pragma once

#include <functional>
#include <string>

namespace korva::platform::Linux {

// The portal session token of one engine: "native_io_manager_", 16 hexadecimal digits of a
// hash of the program's path (/proc/self/exe) and its first argument (for Node.js, the
// script), "_" and the smallest number that no live engine of the application holds on the
// session bus, in this process or another. The engine holds its number as the bus name
// "native_io_manager.session.{token}" for as long as its connection lives, so the bus lets it
// go with the process however that ends. The same application gets the same tokens at every
// start, so what a run that crashed left in the desktop is found under them; two applications
// get different ones. KDE keeps each session's shortcuts under a component named by its token.
class SessionToken {
public:
    // Asks the bus for a name for this connection alone; true when it got it.
    using ClaimBusName = std::function<bool(const std::string& name)>;
    // Whether some connection holds a name.
    using BusNameHeld = std::function<bool(const std::string& name)>;

    explicit SessionToken(const ClaimBusName& claim);

    SessionToken(const SessionToken&) = delete;
    SessionToken& operator=(const SessionToken&) = delete;

    const std::string& value() const { return token; }
    // The kglobalaccel component KDE files the session's shortcuts under: the token, with the
    // application id of the sandbox the process runs in, if any, in front.
    std::string component() const;

    // Whether name, a token or a component, is one of this application's whose bus name nobody
    // holds: a crashed run's.
    static bool isLeftover(const std::string& name, const BusNameHeld& held);

    // The bus name that holds a token: in a sandbox, under its application id, the only names
    // a Flatpak application may own.
    static std::string busNameOf(const std::string& token);

private:
    std::string token;
};

} // namespace korva::platform::Linux
