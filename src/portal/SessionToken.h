#pragma once

#include <string>

namespace korva::platform::Linux {

// The portal session token of one engine: "native_io_manager_", 16 hexadecimal digits of a
// hash of the program's path (/proc/self/exe) and its first argument (for Node.js, the
// script), "_" and the smallest number no other live engine of this process holds. The same
// application gets the same tokens at every start, so what a run that crashed left in the
// desktop is found under them; two applications get different ones. KDE keeps each session's
// shortcuts under a component named by its token.
class SessionToken {
public:
    SessionToken();
    ~SessionToken();

    SessionToken(const SessionToken&) = delete;
    SessionToken& operator=(const SessionToken&) = delete;

    const std::string& value() const { return token; }

    // Whether name is one of this application's tokens that no live engine of this process
    // holds: a crashed run's.
    static bool isLeftover(const std::string& name);

private:
    unsigned int number;
    std::string token;
};

} // namespace korva::platform::Linux
