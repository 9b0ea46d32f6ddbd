#include "system/posix/FileRewrite.h"

#include "system/posix/FileDescriptor.h"
#include "system/posix/RetryWhenInterrupted.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace korva::platform::Linux {

namespace {

constexpr char copySuffix[] = ".native-io-manager.";
// The process id and the attempt, in hexadecimal, after copySuffix.
constexpr size_t copyNumberLength = 2 * 8 + 1;
constexpr int copyAttempts = 64;

// The file that path names once every symbolic link on the way to it is followed; the path
// itself where it is no link. A link to nowhere gives the file it would name.
std::string linkTarget(const std::string& path, const std::string& prefix) {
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
    throw std::runtime_error(prefix + " Cannot follow " + path + ": " + std::strerror(ELOOP));
}

char* appendHex(char* out, unsigned long value) noexcept {
    for (int shift = 28; shift >= 0; shift -= 4) {
        *out++ = "0123456789abcdef"[(value >> shift) & 0xf];
    }
    return out;
}

// Makes a copy's name beside target in name and the file, exclusively and 0600.
FileDescriptor makeCopy(const std::string& target, char (&name)[PATH_MAX]) noexcept {
    std::memcpy(name, target.data(), target.size());
    char* number = name + target.size();
    std::memcpy(number, copySuffix, sizeof copySuffix - 1);
    number += sizeof copySuffix - 1;
    for (int attempt = 0; attempt < copyAttempts; ++attempt) {
        char* end = appendHex(number, static_cast<unsigned long>(getpid()));
        *end++ = '-';
        end = appendHex(end, static_cast<unsigned long>(attempt));
        *end = '\0';
        FileDescriptor copy(retryWhenInterrupted(
            [&] { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
        if (copy.isOpen() || errno != EEXIST) {
            return copy;
        }
    }
    return FileDescriptor();
}

bool writeAll(int descriptor, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written =
            retryWhenInterrupted([&] { return ::write(descriptor, text.data(), text.size()); });
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

FileRewrite::FileRewrite(const std::string& path, std::string messagePrefix)
    : target(linkTarget(path, messagePrefix)), prefix(std::move(messagePrefix)) {
    if (target.size() + sizeof copySuffix + copyNumberLength > PATH_MAX) {
        throw std::runtime_error(prefix + " Cannot write " + target + ": " +
                                 std::strerror(ENAMETOOLONG));
    }
}

RewriteFailure FileRewrite::replace(std::initializer_list<std::string_view> pieces) const noexcept {
    // statx rather than stat: the binary keeps to symbols of older C libraries (glibc 2.32),
    // where stat was no function of its own.
    struct statx file {};
    const bool existed =
        statx(AT_FDCWD, target.c_str(), 0, STATX_UID | STATX_GID | STATX_MODE, &file) == 0;
    if (!existed && errno != ENOENT) {
        return {RewriteFailure::Step::read, errno};
    }
    char name[PATH_MAX];
    const FileDescriptor copy = makeCopy(target, name);
    if (!copy.isOpen()) {
        return {RewriteFailure::Step::copy, errno};
    }
    const auto fail = [&](RewriteFailure::Step step) {
        const RewriteFailure failure{step, errno, file.stx_uid, file.stx_gid};
        unlink(name);
        return failure;
    };
    struct statx made {};
    if (statx(copy.get(), "", AT_EMPTY_PATH, STATX_UID | STATX_GID, &made) != 0) {
        return fail(RewriteFailure::Step::copy);
    }
    if (existed && (made.stx_uid != file.stx_uid || made.stx_gid != file.stx_gid) &&
        fchown(copy.get(), file.stx_uid, file.stx_gid) != 0) {
        return fail(RewriteFailure::Step::owner);
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (fchmod(copy.get(), existed ? file.stx_mode & 07777 : 0600) != 0) {
        return fail(RewriteFailure::Step::mode);
    }
    for (const std::string_view piece : pieces) {
        if (!writeAll(copy.get(), piece)) {
            return fail(RewriteFailure::Step::copy);
        }
    }
    // On the disk before it takes the file's place: a crash leaves the old text or the new.
    if (fsync(copy.get()) != 0) {
        return fail(RewriteFailure::Step::copy);
    }
    if (std::rename(name, target.c_str()) != 0) {
        return fail(RewriteFailure::Step::replace);
    }
    return {};
}

void FileRewrite::replace(std::string_view text) const {
    if (const RewriteFailure failure = replace({text})) {
        throw std::runtime_error(describe(failure));
    }
}

std::string FileRewrite::describe(const RewriteFailure& failure) const {
    std::string what;
    switch (failure.step) {
    case RewriteFailure::Step::none:
        return {};
    case RewriteFailure::Step::read:
        what = "read";
        break;
    case RewriteFailure::Step::copy:
        what = "write a copy of";
        break;
    case RewriteFailure::Step::owner:
        what = "keep the owner (" + std::to_string(failure.owner) + ":" +
               std::to_string(failure.group) + ") of";
        break;
    case RewriteFailure::Step::mode:
        what = "keep the mode of";
        break;
    case RewriteFailure::Step::replace:
        what = "replace";
        break;
    }
    return prefix + " Cannot " + what + " " + target + ": " + std::strerror(failure.error);
}

} // namespace korva::platform::Linux
