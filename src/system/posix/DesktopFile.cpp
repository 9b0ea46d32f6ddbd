#include "system/posix/DesktopFile.h"

#include "system/posix/FileDescriptor.h"
#include "system/posix/RetryWhenInterrupted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

bool writeAll(int descriptor, const char* text, size_t length) noexcept {
    while (length > 0) {
        const ssize_t written =
            retryWhenInterrupted([&] { return ::write(descriptor, text, length); });
        if (written <= 0) {
            return false;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

DesktopFile::DesktopFile(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        throw std::runtime_error("Cannot find " + path + ": " + std::strerror(errno));
    }
    target = resolved.get();
    temporary = target + ".native-io-manager";
}

bool DesktopFile::read(std::vector<char>& buffer, size_t& length) const noexcept {
    const FileDescriptor file(
        retryWhenInterrupted([&] { return open(target.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!file.isOpen()) {
        return false;
    }
    length = 0;
    for (;;) {
        if (length == buffer.size()) {
            // Larger than the room made for it.
            return false;
        }
        const ssize_t got = retryWhenInterrupted(
            [&] { return ::read(file.get(), buffer.data() + length, buffer.size() - length); });
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        length += static_cast<size_t>(got);
    }
}

bool DesktopFile::write(const char* text, size_t length) const noexcept {
    // statx rather than stat: the binary keeps to symbols of older C libraries (glibc 2.32),
    // where stat was no function of its own.
    struct statx old {};
    if (statx(AT_FDCWD, target.c_str(), 0, STATX_UID | STATX_GID | STATX_MODE, &old) != 0) {
        return false;
    }
    unlink(temporary.c_str());
    bool ownerKept = false;
    {
        const FileDescriptor replacement(retryWhenInterrupted([&] {
            return open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }));
        if (!replacement.isOpen()) {
            return false;
        }
        ownerKept = (old.stx_uid == geteuid() && old.stx_gid == getegid()) ||
                    fchown(replacement.get(), old.stx_uid, old.stx_gid) == 0;
        if (ownerKept && fchmod(replacement.get(), old.stx_mode & 07777) == 0 &&
            writeAll(replacement.get(), text, length) &&
            rename(temporary.c_str(), target.c_str()) == 0) {
            return true;
        }
    }
    unlink(temporary.c_str());
    if (ownerKept) {
        return false;
    }
    const FileDescriptor file(
        retryWhenInterrupted([&] { return open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); }));
    return file.isOpen() && writeAll(file.get(), text, length);
}

} // namespace korva::platform::Linux
