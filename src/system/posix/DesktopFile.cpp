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
    struct stat old {};
    if (stat(target.c_str(), &old) != 0) {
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
        ownerKept = (old.st_uid == geteuid() && old.st_gid == getegid()) ||
                    fchown(replacement.get(), old.st_uid, old.st_gid) == 0;
        if (ownerKept && fchmod(replacement.get(), old.st_mode & 07777) == 0 &&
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
