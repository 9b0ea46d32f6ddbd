#include "desktop/kde/KConfigFileWrite.h"

#include "desktop/kde/KConfigText.h"
#include "system/posix/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace korva::platform::Linux {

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

KConfigFileWrite::KConfigFileWrite(const std::string& path) : file(linkTarget(path)) {
    // As KConfig does: a user who never ran a KDE program has no ~/.config yet. New folders
    // are the user's alone, as the XDG base directories are.
    makeFolders(std::filesystem::path(file).parent_path());
    lock.emplace(file + ".lock");
}

KConfigFileWrite::~KConfigFileWrite() = default;

void KConfigFileWrite::replace(const std::string& text) const {
    replaceKeepingOwnerAndMode(file, text);
}

} // namespace korva::platform::Linux
