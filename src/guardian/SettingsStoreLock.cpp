#include "guardian/SettingsStoreLock.h"

#include "system/posix/RetryWhenInterrupted.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korva::platform::Linux {

std::string SettingsStoreLock::path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return std::string(runtime) + "/native-io-manager-settings.lock";
    }
    return "/tmp/native-io-manager-settings-" + std::to_string(geteuid()) + ".lock";
}

SettingsStoreLock::SettingsStoreLock(const std::string& path) noexcept
    : file(acquire(path.c_str())) {}

int SettingsStoreLock::acquire(const char* path) noexcept {
    // Not followed through a link, so that nobody else's file is locked in its place.
    const int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return -1;
    }
    if (retryWhenInterrupted([&] { return flock(descriptor, LOCK_EX); }) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace korva::platform::Linux
