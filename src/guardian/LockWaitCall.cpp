/*
 * Takes file locks with a bounded wait and remembers, per thread, the holders that outlasted it.
 * The outermost LockWaitCall alive on a thread owns that memory, and each lock() within its
 * lifetime consults and extends it; where none is alive, lock() makes one that lasts for that
 * single attempt. A holder is identified by looking up the locked file in /proc/locks.
 */
#include "guardian/LockWaitCall.h"

#include "guardian/BoundedLock.h"
#include "system/posix/FileStatus.h"
#include "util/Diagnostics.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace korva::platform::Linux {

namespace {

// The call under way on this thread: the outermost one made on it.
thread_local LockWaitCall* callUnderWay = nullptr;

// The 22nd field of /proc/PID/stat, counted past the name, which may hold spaces.
std::string startTimeOf(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // The search runs from the right because the name may itself hold a closing parenthesis.
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return {};
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    // The first word after the name is field 3, so the loop's twentieth word is field 22.
    for (int number = 3; number <= 22 && fields >> field; ++number) {
    }
    return field;
}

} // namespace

// A holder with a known pid never equals one without: the file is compared only where both pids
// are empty.
bool LockWaitCall::Holder::operator==(const Holder& other) const {
    return pid.empty() ? other.pid.empty() && device == other.device && inode == other.inode
                       : pid == other.pid && started == other.started;
}

LockWaitCall::LockWaitCall() noexcept {
    if (callUnderWay == nullptr) {
        callUnderWay = this;
    }
}

LockWaitCall::~LockWaitCall() {
    // An inner call never registered itself, so its end leaves the outer one in place.
    if (callUnderWay == this) {
        callUnderWay = nullptr;
    }
}

bool LockWaitCall::lock(int descriptor, const std::string& path) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    // Registers itself only if no call is under way, so callUnderWay is not null on the next line.
    const LockWaitCall ownCall;
    LockWaitCall& call = *callUnderWay;
    // The check for an empty list spares reading /proc before anyone has been given up on.
    if (!call.givenUp.empty() && call.gaveUpOn(holderOf(descriptor).holder)) {
        // One more try without waiting, since the holder may have let go since the first.
        return flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    }
    if (lockWithin(descriptor, lockWaitMilliseconds)) {
        return true;
    }
    // Asked after the wait, as the lock may have changed hands during it.
    Named named = holderOf(descriptor);
    if (call.gaveUpOn(named.holder)) {
        return false;
    }
    writeDiagnosticLine("SettingsStoreLock => " + path + " is held by " + named.name +
                        ", which has not let go of it for " +
                        std::to_string(lockWaitMilliseconds / 1000) + " s: going on without it");
    call.givenUp.push_back(std::move(named.holder));
    return false;
}

bool LockWaitCall::gaveUpOn(const Holder& holder) const {
    return std::find(givenUp.begin(), givenUp.end(), holder) != givenUp.end();
}

// Who holds the lock on the file open at descriptor, as /proc/locks tells: "process 1234
// (node)", or "another process" where it does not.
LockWaitCall::Named LockWaitCall::holderOf(int descriptor) {
    Named named{{}, "another process"};
    struct stat status {};
    if (statusOf(descriptor, status) != 0) {
        return named;
    }
    named.holder.device = status.st_dev;
    named.holder.inode = status.st_ino;
    char file[64];
    // Written the way /proc/locks names a file: major 8, minor 1 and inode 1234 give 08:01:1234.
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind >> mode >> access >> pid >> where;
        // "->" marks a waiter, not a holder.
        if (kind == "FLOCK" && where == file) {
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            std::getline(comm, name);
            named.holder.pid = pid;
            named.holder.started = startTimeOf(pid);
            named.name = "process " + pid + (name.empty() ? "" : " (" + name + ")");
            return named;
        }
    }
    return named;
}

} // namespace korva::platform::Linux
