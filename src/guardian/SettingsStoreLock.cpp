#include "guardian/SettingsStoreLock.h"

#include "guardian/BoundedLock.h"
#include "guardian/LockWaitCall.h"
#include "guardian/record/SettingsRecord.h"
#include "system/posix/FileStatus.h"
#include "system/posix/RetryWhenInterrupted.h"
#include "util/Diagnostics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace korva::platform::Linux {

namespace {

constexpr char lockFileName[] = "/native-io-manager-settings.lock";
constexpr char linePrefix[] = "SettingsStoreLock => ";

enum class Opening { opened, cannotOpen, notOwnFile };

// Not followed through a link, so that nobody else's file is locked in its place; and only
// the user's own regular file, so that nobody else can hold it.
Opening openLockFile(const char* path, int& descriptor) noexcept {
    descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        return errno == ELOOP || errno == EISDIR ? Opening::notOwnFile : Opening::cannotOpen;
    }
    struct stat status {};
    if (statusOf(descriptor, status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid()) {
        close(descriptor);
        descriptor = -1;
        return Opening::notOwnFile;
    }
    return Opening::opened;
}

bool isPrivateFolder(const char* path) {
    struct stat status {};
    return linkStatusOf(path, status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

std::string SettingsStoreLock::path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && isPrivateFolder(runtime)) {
        return std::string(runtime) + lockFileName;
    }
    try {
        return madeSettingsRecordFolder() + lockFileName;
    } catch (const std::exception&) {
        return {};
    }
}

SettingsStoreLock::SettingsStoreLock(const std::string& path) noexcept {
    file = FileDescriptor(acquire(path.c_str(), holderPassed));
}

SettingsStoreLock SettingsStoreLock::takenSaying(const std::string& path) {
    SettingsStoreLock lock;
    if (path.empty()) {
        writeDiagnosticLine(std::string(linePrefix) +
                            "No folder of the user's alone for the settings store's lock "
                            "(neither XDG_RUNTIME_DIR nor HOME): going on without it");
        return lock;
    }
    int descriptor = -1;
    switch (openLockFile(path.c_str(), descriptor)) {
    case Opening::cannotOpen:
        writeDiagnosticLine(linePrefix + std::string("Cannot open ") + path + ": " +
                            std::strerror(errno) + "; going on without the lock");
        return lock;
    case Opening::notOwnFile:
        writeDiagnosticLine(linePrefix + std::string("Refused ") + path +
                            ": it is not this user's own regular file; going on without the lock");
        return lock;
    case Opening::opened:
        break;
    }
    FileDescriptor opened(descriptor);
    if (!LockWaitCall::lock(opened.get(), path)) {
        return lock;
    }
    lock.file = std::move(opened);
    return lock;
}

int SettingsStoreLock::acquire(const char* path) noexcept {
    bool passedAHolder = false;
    return acquire(path, passedAHolder);
}

void SettingsStoreLock::waitForTurn(const char* path) noexcept {
    int descriptor = -1;
    if (path[0] == '\0' || openLockFile(path, descriptor) != Opening::opened) {
        return;
    }
    retryWhenInterrupted([&] { return flock(descriptor, LOCK_EX); });
    close(descriptor);
}

int SettingsStoreLock::acquire(const char* path, bool& passedAHolder) noexcept {
    static constexpr char goingOn[] = "settings-guard: the settings store's lock is held or not "
                                      "the user's own: giving the settings back without it\n";
    int descriptor = -1;
    if (path[0] == '\0' || openLockFile(path, descriptor) != Opening::opened) {
        return -1;
    }
    if (!lockWithin(descriptor, lockWaitMilliseconds)) {
        close(descriptor);
        passedAHolder = true;
        if (write(STDERR_FILENO, goingOn, sizeof goingOn - 1) < 0) {
            // Nothing else to tell it to.
        }
        return -1;
    }
    return descriptor;
}

} // namespace korva::platform::Linux
