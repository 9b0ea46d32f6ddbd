#include "system/posix/ReplacedFile.h"

#include "system/posix/RetryWhenInterrupted.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

std::string realPath(const std::string& path) {
    const std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
    if (!resolved) {
        throw std::runtime_error("cannot resolve " + path + ": " + std::strerror(errno));
    }
    return resolved.get();
}

bool writeAll(int descriptor, const char* data, size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = retryWhenInterrupted([&] { return write(descriptor, data, size); });
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

std::string resolvedFilePath(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        return realPath(path);
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (lstat(folder.empty() ? "/" : folder.c_str(), &status) != 0) {
        return path;
    }
    return realPath(folder.empty() ? "/" : folder) + "/" + path.substr(slash + 1);
}

std::string replacementPath(const std::string& resolvedPath) {
    return resolvedPath + ".native-io-manager-new";
}

bool replaceFile(const char* resolvedPath, const char* temporaryPath, const char* data, size_t size,
                 mode_t newMode) noexcept {
    struct stat original {};
    const bool exists = stat(resolvedPath, &original) == 0;
    const mode_t mode = exists ? (original.st_mode & 07777) : newMode;
    const int descriptor = retryWhenInterrupted([&] {
        return open(temporaryPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    });
    if (descriptor < 0) {
        return false;
    }
    // The umask may have taken bits of the mode; an owner other than the writer is kept where
    // the writer may give it (root's for another user's file).
    bool written = fchmod(descriptor, mode) == 0 && writeAll(descriptor, data, size);
    if (written && exists && (original.st_uid != geteuid() || original.st_gid != getegid())) {
        written = fchown(descriptor, original.st_uid, original.st_gid) == 0;
    }
    // No fsync: it would cost a lock tens of milliseconds on a disk, and the file systems that
    // delay writes (ext4, XFS) write a file renamed over another before the rename.
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporaryPath, resolvedPath) != 0) {
        unlink(temporaryPath);
        return false;
    }
    return true;
}

} // namespace korva::platform::Linux
