#include "guardian/record/PrivateFiles.h"
#include "system/posix/FileStatus.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

std::runtime_error failure(const std::string& what, const std::string& path) {
    return std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(errno));
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
    const FileDescriptor descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.isOpen()) {
        fsync(descriptor.get());
    }
}

} // namespace

void makeFolders(const std::string& path, unsigned int mode) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
            throw failure("make the folder", folder);
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

void requirePrivateFolder(const std::string& path) {
    struct stat status {};
    if (linkStatusOf(path.c_str(), status) != 0) {
        throw failure("look at", path);
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        throw std::runtime_error(path + " is not a folder of this user's alone (mode 0700)");
    }
}

PendingFile::PendingFile(const std::string& path, const std::string& text, unsigned int mode)
    : path(path) {
    std::random_device random;
    temporary = path + pendingFileMark + std::to_string(random()) + std::to_string(getpid());
    file = FileDescriptor(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!file.isOpen()) {
        throw failure("create", temporary);
    }
    try {
        // The umask takes no bits away from a file of the user's alone.
        if (fchmod(file.get(), mode) != 0) {
            throw failure("set the mode of", temporary);
        }
        for (size_t written = 0; written < text.size();) {
            const ssize_t count = ::write(file.get(), text.data() + written, text.size() - written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                throw failure("write", temporary);
            }
            written += static_cast<size_t>(count);
        }
        if (fsync(file.get()) != 0) {
            throw failure("sync", temporary);
        }
        if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            throw failure("lock", temporary);
        }
    } catch (...) {
        unlink(temporary.c_str());
        throw;
    }
}

PendingFile::~PendingFile() {
    if (file.isOpen()) {
        unlink(temporary.c_str());
    }
}

FileDescriptor PendingFile::commit() {
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        throw failure("rename to " + path, temporary);
    }
    syncFolder(folderOf(path));
    return std::move(file);
}

void replaceFile(const std::string& path, const std::string& text, unsigned int mode) {
    PendingFile(path, text, mode).commit();
}

} // namespace korva::platform::Linux
