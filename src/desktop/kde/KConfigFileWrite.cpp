#include "desktop/kde/KConfigFileWrite.h"

#include "system/posix/FileDescriptor.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace korva::platform::Linux {

std::string kconfigFailure(const std::string& what, const std::string& path) {
    return "[KConfig] Cannot " + what + " " + path + ": " + std::strerror(errno);
}

namespace {

// The folder and those above it that are not there yet.
void makeFolders(const std::filesystem::path& folder) {
    if (folder.empty() || folder == folder.root_path() || std::filesystem::exists(folder)) {
        return;
    }
    makeFolders(folder.parent_path());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(kconfigFailure("make", folder.string()));
    }
}

// The file that path names once every symbolic link on the way to it is followed; the path
// itself where it is no link. A link to nowhere gives the file it would name.
std::string linkTarget(const std::string& path) {
    std::filesystem::path file = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code notALink;
        const std::filesystem::path next = std::filesystem::read_symlink(file, notALink);
        if (notALink) {
            return file.string();
        }
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
    errno = ELOOP;
    throw std::runtime_error(kconfigFailure("follow", path));
}

// Replaces the file at path with text by a rename, so that a reader never meets half of it.
// The copy is made with O_EXCL (no file or link already there is followed) and mode 0600,
// then given the file's owner, group and mode before the first byte of text goes in: no
// other user ever reads it unless they may read the file, and a root that rewrites a user's
// file leaves it theirs. A new file is the user's alone, as KConfig makes it. Where the owner
// cannot be kept (another user's file, writable to this one) nothing is replaced.
void replaceKeepingOwnerAndMode(const std::string& path, const std::string& text) {
    // statx rather than stat: the binary keeps to symbols of older C libraries, where stat
    // was no function of its own.
    struct statx file {};
    const bool existed =
        statx(AT_FDCWD, path.c_str(), 0, STATX_UID | STATX_GID | STATX_MODE, &file) == 0;
    if (!existed && errno != ENOENT) {
        throw std::runtime_error(kconfigFailure("read", path));
    }
    std::string temporary = path + ".native-io-manager.XXXXXX";
    const FileDescriptor copy(mkostemp(temporary.data(), O_CLOEXEC));
    if (!copy.isOpen()) {
        throw std::runtime_error(kconfigFailure("write", temporary));
    }
    const auto fail = [&](const std::string& message) {
        unlink(temporary.c_str());
        throw std::runtime_error(message);
    };
    struct statx made {};
    if (statx(copy.get(), "", AT_EMPTY_PATH, STATX_UID | STATX_GID, &made) != 0) {
        fail(kconfigFailure("write", temporary));
    }
    if (existed && (made.stx_uid != file.stx_uid || made.stx_gid != file.stx_gid) &&
        fchown(copy.get(), file.stx_uid, file.stx_gid) != 0) {
        fail(kconfigFailure("keep the owner (" + std::to_string(file.stx_uid) + ":" +
                                std::to_string(file.stx_gid) + ") of",
                            path));
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (fchmod(copy.get(), existed ? file.stx_mode & 07777 : 0600) != 0) {
        fail(kconfigFailure("keep the mode of", path));
    }
    for (size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(copy.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR) {
            fail(kconfigFailure("write", temporary));
        }
        written += count > 0 ? static_cast<size_t>(count) : 0;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(kconfigFailure("replace", path));
    }
}

} // namespace

// KConfig's lock of a file while it rewrites it (Qt's QLockFile: "<file>.lock", made
// exclusively, holding the holder's process id, program name and host name, and flock'ed): KWin
// rewrites kwinrc from what it read at the start of its write, so a write of ours between its
// read and its rename would be lost. One whose holder is gone is stale and removed.
class KConfigLockFile {
public:
    explicit KConfigLockFile(std::string path) : path(std::move(path)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((descriptor =
                    open(this->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) < 0) {
            if (errno != EEXIST || std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(kconfigFailure("lock", this->path));
            }
            if (holderIsGone()) {
                unlink(this->path.c_str());
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        flock(descriptor, LOCK_EX | LOCK_NB);
        char host[HOST_NAME_MAX + 1] = {};
        gethostname(host, sizeof host - 1);
        const std::string contents =
            std::to_string(getpid()) + "\n" + programName() + "\n" + host + "\n";
        if (::write(descriptor, contents.data(), contents.size()) < 0) {
            // Held all the same: the file is there.
        }
    }
    ~KConfigLockFile() {
        unlink(path.c_str());
        close(descriptor);
    }
    KConfigLockFile(const KConfigLockFile&) = delete;
    KConfigLockFile& operator=(const KConfigLockFile&) = delete;

private:
    static std::string programName() {
        char exe[PATH_MAX] = {};
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        const std::string program(exe, length > 0 ? static_cast<size_t>(length) : 0);
        return program.substr(program.rfind('/') + 1);
    }

    bool holderIsGone() const {
        std::ifstream file(path);
        long pid = 0;
        return file >> pid && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }

    std::string path;
    int descriptor = -1;
};

KConfigFileWrite::KConfigFileWrite(const std::string& path) : file(linkTarget(path)) {
    // As KConfig does: a user who never ran a KDE program has no ~/.config yet. New folders
    // are the user's alone, as the XDG base directories are.
    makeFolders(std::filesystem::path(file).parent_path());
    lock = std::make_unique<KConfigLockFile>(file + ".lock");
}

KConfigFileWrite::~KConfigFileWrite() = default;

void KConfigFileWrite::replace(const std::string& text) const {
    replaceKeepingOwnerAndMode(file, text);
}

} // namespace korva::platform::Linux
