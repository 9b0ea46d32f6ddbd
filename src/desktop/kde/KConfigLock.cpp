#include "desktop/kde/KConfigLock.h"

#include "desktop/kde/KConfigText.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace korva::platform::Linux {

namespace {

std::string programName() {
    char exe[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string program(exe, length > 0 ? static_cast<size_t>(length) : 0);
    return program.substr(program.rfind('/') + 1);
}

} // namespace

KConfigLock::KConfigLock(std::string path) : path(std::move(path)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        descriptor =
            FileDescriptor(open(this->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (descriptor.isOpen()) {
            break;
        }
        if (errno != EEXIST || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error(kconfigFailure("lock", this->path));
        }
        if (holderIsGone()) {
            unlink(this->path.c_str());
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    flock(descriptor.get(), LOCK_EX | LOCK_NB);
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    const std::string contents =
        std::to_string(getpid()) + "\n" + programName() + "\n" + host + "\n";
    if (::write(descriptor.get(), contents.data(), contents.size()) < 0) {
        // Held all the same: the file is there.
    }
}

// The descriptor closes after the file has gone.
KConfigLock::~KConfigLock() { unlink(path.c_str()); }

bool KConfigLock::holderIsGone() const {
    std::ifstream file(path);
    long pid = 0;
    return file >> pid && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace korva::platform::Linux
