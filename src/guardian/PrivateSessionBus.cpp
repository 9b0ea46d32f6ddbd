#include "guardian/PrivateSessionBus.h"

#include "system/process/ChildPrograms.h"

#include <signal.h>

#include <cstring>
#include <exception>

extern char** environ;

namespace korva::platform::Linux {

namespace {

constexpr char addressName[] = "DBUS_SESSION_BUS_ADDRESS=";
// An address of dbus-daemon's is some 100 bytes.
constexpr size_t longestAddress = 1024;

} // namespace

PrivateSessionBus::PrivateSessionBus() : output(2 * longestAddress) {
    try {
        daemon = PreparedCommand(findOnPath("dbus-daemon"),
                                 {"dbus-daemon", "--session", "--fork", "--nopidfile",
                                  "--print-address=1", "--print-pid=1"});
    } catch (const std::exception&) {
        return;
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, addressName, sizeof addressName - 1) != 0) {
            variables.emplace_back(*variable);
        }
    }
    addressVariable.assign(sizeof addressName + longestAddress, '\0');
    std::memcpy(addressVariable.data(), addressName, sizeof addressName - 1);
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(addressVariable.data());
    environment.push_back(nullptr);
}

PrivateSessionBus::~PrivateSessionBus() { stop(); }

void PrivateSessionBus::stop() noexcept {
    if (pid > 0) {
        kill(pid, SIGTERM);
        pid = -1;
        environ = previousEnvironment;
    }
}

bool PrivateSessionBus::start() noexcept {
    size_t length = 0;
    if (!daemon.isPrepared() || pid > 0 || !daemon.readOutput(output, length)) {
        return false;
    }
    // The address on the first line, the daemon's process on the second.
    const char* text = output.data();
    const char* end = static_cast<const char*>(std::memchr(text, '\n', length));
    if (end == nullptr || end == text || static_cast<size_t>(end - text) >= longestAddress) {
        return false;
    }
    pid_t daemonPid = 0;
    for (const char* digit = end + 1; digit < text + length && *digit >= '0' && *digit <= '9';
         ++digit) {
        daemonPid = daemonPid * 10 + (*digit - '0');
    }
    if (daemonPid <= 0) {
        return false;
    }
    pid = daemonPid;
    char* address = addressVariable.data() + sizeof addressName - 1;
    std::memcpy(address, text, static_cast<size_t>(end - text));
    address[end - text] = '\0';
    previousEnvironment = environ;
    environ = environment.data();
    return true;
}

} // namespace korva::platform::Linux
