#include "system/posix/FileStatus.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace korva::platform::Linux {

namespace {

constexpr unsigned int wanted =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_NLINK | STATX_SIZE;

int statusAt(int folder, const char* path, int flags, struct stat& status) noexcept {
    struct statx found {};
    if (statx(folder, path, flags, wanted, &found) != 0) {
        return -1;
    }
    status = {};
    status.st_mode = found.stx_mode;
    status.st_uid = found.stx_uid;
    status.st_gid = found.stx_gid;
    status.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
    status.st_ino = found.stx_ino;
    status.st_nlink = found.stx_nlink;
    status.st_size = static_cast<off_t>(found.stx_size);
    return 0;
}

} // namespace

int statusOf(const char* path, struct stat& status) noexcept {
    return statusAt(AT_FDCWD, path, 0, status);
}

int linkStatusOf(const char* path, struct stat& status) noexcept {
    return statusAt(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, status);
}

int statusOf(int descriptor, struct stat& status) noexcept {
    return statusAt(descriptor, "", AT_EMPTY_PATH, status);
}

size_t sizeOf(const char* path) noexcept {
    struct stat status {};
    return statusOf(path, status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

} // namespace korva::platform::Linux
