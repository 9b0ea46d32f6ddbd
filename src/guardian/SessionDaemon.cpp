#include "guardian/SessionDaemon.h"

#include "system/process/ChildPrograms.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <exception>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// What gdbus prints of a process id: "(uint32 1234,)".
constexpr size_t outputCapacity = 256;
constexpr std::string_view uint32Word = "uint32 ";

// A call that the bus answers itself: a bus that takes longer than 5 s is no session to wait
// for.
std::vector<std::string> busCall(const char* method, std::vector<std::string> arguments) {
    std::vector<std::string> call = {"gdbus",
                                     "call",
                                     "--session",
                                     "--dest",
                                     "org.freedesktop.DBus",
                                     "--object-path",
                                     "/org/freedesktop/DBus",
                                     "--method",
                                     std::string("org.freedesktop.DBus.") + method};
    call.insert(call.end(), arguments.begin(), arguments.end());
    call.insert(call.end(), {"--timeout", "5"});
    return call;
}

} // namespace

SessionDaemon::SessionDaemon(const std::string& busName) : output(outputCapacity) {
    try {
        const std::string gdbus = findOnPath("gdbus");
        owner = PreparedCommand(gdbus, busCall("GetConnectionUnixProcessID", {busName}));
        ping = PreparedCommand(gdbus, busCall("GetId", {}));
    } catch (const std::exception&) {
        // Without gdbus no process is known, and no bus answers.
    }
}

pid_t SessionDaemon::ask() noexcept {
    size_t length = 0;
    if (!owner.isPrepared() || !owner.readOutput(output, length)) {
        return -1;
    }
    const std::string_view printed(output.data(), length);
    const size_t at = printed.find(uint32Word);
    if (at == std::string_view::npos) {
        return -1;
    }
    pid_t pid = 0;
    for (size_t digit = at + uint32Word.size();
         digit < printed.size() && printed[digit] >= '0' && printed[digit] <= '9'; ++digit) {
        pid = pid * 10 + (printed[digit] - '0');
    }
    return pid > 0 ? pid : -1;
}

bool SessionDaemon::busIsGone() noexcept { return ping.isPrepared() && !ping.run(); }

bool waitForEnd(pid_t pid, int milliseconds) noexcept {
    constexpr int stepMilliseconds = 10;
    const timespec step{0, stepMilliseconds * 1000 * 1000};
    for (int waited = 0; pid > 0; waited += stepMilliseconds) {
        // A process of another user's is there all the same (EPERM).
        if (kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        if (waited >= milliseconds) {
            return false;
        }
        nanosleep(&step, nullptr);
    }
    return true;
}

} // namespace korva::platform::Linux
