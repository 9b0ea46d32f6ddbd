#include "desktop/kde/KConfigEntry.h"

#include "system/posix/FileDescriptor.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korva::platform::Linux {

namespace {

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// KConfig's escapes: \\, \s (a blank), \t, \n, \r and \xHH (one byte, which KConfig writes
// for every other control character); any other backslash stays.
std::string unescaped(const std::string& text) {
    std::string value;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            value += text[i];
            continue;
        }
        if (text[i + 1] == 'x' && i + 3 < text.size() && hexDigit(text[i + 2]) >= 0 &&
            hexDigit(text[i + 3]) >= 0) {
            value += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case '\\':
            value += '\\';
            break;
        case 's':
            value += ' ';
            break;
        case 't':
            value += '\t';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        default:
            value += '\\';
            value += next;
        }
    }
    return value;
}

// As KConfig writes a value: blanks at its ends would be trimmed away when read.
std::string escaped(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == ' ' && (i == 0 || i + 1 == value.size())) {
            text += "\\s";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            constexpr char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[static_cast<unsigned char>(c) >> 4];
            text += digits[c & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}

std::string failure(const std::string& what, const std::string& path) {
    return "[KConfig] Cannot " + what + " " + path + ": " + std::strerror(errno);
}

// The file's lines; none for a file that is not there.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        if (errno == ENOENT) {
            return {};
        }
        throw std::runtime_error(failure("read", path));
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool isGroupHeader(const std::string& line) { return trimmed(line).compare(0, 1, "[") == 0; }

// A group whose lines [begin, end) hold no entry goes, with the blank line before it.
void removeIfEmpty(std::vector<std::string>& lines, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        if (!trimmed(lines[i]).empty()) {
            return;
        }
    }
    size_t from = begin - 1;
    if (from > 0 && trimmed(lines[from - 1]).empty()) {
        --from;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
}

// The key of an entry line, without its value; empty for any other line.
std::string keyOf(const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || isGroupHeader(line) ||
        trimmed(line).compare(0, 1, "#") == 0) {
        return {};
    }
    return trimmed(line.substr(0, equals));
}

// Where the group's lines are: [begin, end); begin == end == lines.size() for a group not
// there.
std::pair<size_t, size_t> groupLines(const std::vector<std::string>& lines,
                                     const std::string& group) {
    const std::string header = "[" + group + "]";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (trimmed(lines[i]) != header) {
            continue;
        }
        size_t end = i + 1;
        while (end < lines.size() && !isGroupHeader(lines[end])) {
            ++end;
        }
        return {i + 1, end};
    }
    return {lines.size(), lines.size()};
}

// KConfig's lock of a file while it rewrites it (Qt's QLockFile: "<file>.lock", made
// exclusively, holding the holder's process id, program name and host name, and flock'ed): KWin
// rewrites kwinrc from what it read at the start of its write, so a write of ours between its
// read and its rename would be lost. One whose holder is gone is stale and removed.
class KConfigLock {
public:
    explicit KConfigLock(std::string path) : path(std::move(path)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((descriptor =
                    open(this->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) < 0) {
            if (errno != EEXIST || std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(failure("lock", this->path));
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
    ~KConfigLock() {
        unlink(path.c_str());
        close(descriptor);
    }
    KConfigLock(const KConfigLock&) = delete;
    KConfigLock& operator=(const KConfigLock&) = delete;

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

// The folder and those above it that are not there yet.
void makeFolders(const std::filesystem::path& folder) {
    if (folder.empty() || folder == folder.root_path() || std::filesystem::exists(folder)) {
        return;
    }
    makeFolders(folder.parent_path());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(failure("make", folder.string()));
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
    throw std::runtime_error(failure("follow", path));
}

// Replaces the file at path with text by a rename, so that a reader never meets half of it.
// The copy is made with O_EXCL (no file or link already there is followed) and mode 0600,
// then given the file's owner, group and mode before the first byte of text goes in: no
// other user ever reads it unless they may read the file, and a root that rewrites a user's
// file leaves it theirs. A new file is the user's alone, as KConfig makes it. Where the owner
// cannot be kept (another user's file, writable to this one) nothing is replaced.
void replaceKeepingOwnerAndMode(const std::string& path, const std::string& text) {
    struct stat file {};
    const bool existed = stat(path.c_str(), &file) == 0;
    if (!existed && errno != ENOENT) {
        throw std::runtime_error(failure("read", path));
    }
    std::string temporary = path + ".native-io-manager.XXXXXX";
    const FileDescriptor copy(mkostemp(temporary.data(), O_CLOEXEC));
    if (!copy.isOpen()) {
        throw std::runtime_error(failure("write", temporary));
    }
    const auto fail = [&](const std::string& message) {
        unlink(temporary.c_str());
        throw std::runtime_error(message);
    };
    struct stat made {};
    if (fstat(copy.get(), &made) != 0) {
        fail(failure("write", temporary));
    }
    if (existed && (made.st_uid != file.st_uid || made.st_gid != file.st_gid) &&
        fchown(copy.get(), file.st_uid, file.st_gid) != 0) {
        fail(failure("keep the owner (" + std::to_string(file.st_uid) + ":" +
                         std::to_string(file.st_gid) + ") of",
                     path));
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (fchmod(copy.get(), existed ? file.st_mode & 07777 : 0600) != 0) {
        fail(failure("keep the mode of", path));
    }
    for (size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(copy.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR) {
            fail(failure("write", temporary));
        }
        written += count > 0 ? static_cast<size_t>(count) : 0;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(failure("replace", path));
    }
}

} // namespace

KConfigEntry::KConfigEntry(std::string path, std::string group, std::string key)
    : filePath(std::move(path)), group(std::move(group)), key(std::move(key)) {}

std::optional<std::string> KConfigEntry::read() const {
    const std::vector<std::string> lines = linesOf(filePath);
    const auto [begin, end] = groupLines(lines, group);
    for (size_t i = begin; i < end; ++i) {
        if (keyOf(lines[i]) == key) {
            return unescaped(trimmed(lines[i].substr(lines[i].find('=') + 1)));
        }
    }
    return std::nullopt;
}

void KConfigEntry::write(const std::optional<std::string>& value) const {
    // As KConfig does, the write goes to the file a link points at (a dotfiles repository's),
    // and its lock file lies beside that file.
    const std::string target = linkTarget(filePath);
    // As KConfig does: a user who never ran a KDE program has no ~/.config yet. New folders
    // are the user's alone, as the XDG base directories are.
    makeFolders(std::filesystem::path(target).parent_path());
    const KConfigLock lock(target + ".lock");
    std::vector<std::string> lines = linesOf(target);
    auto [begin, end] = groupLines(lines, group);
    const std::string entry = value ? key + "=" + escaped(*value) : std::string();
    bool found = false;
    for (size_t i = begin; i < end; ++i) {
        if (keyOf(lines[i]) != key) {
            continue;
        }
        found = true;
        if (value) {
            lines[i] = entry;
            break;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        --end;
        removeIfEmpty(lines, begin, end);
        break;
    }
    if (!found && value) {
        if (begin == lines.size()) {
            if (!lines.empty() && !trimmed(lines.back()).empty()) {
                lines.emplace_back();
            }
            lines.push_back("[" + group + "]");
            begin = end = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), entry);
    }
    std::ostringstream text;
    for (const std::string& line : lines) {
        text << line << '\n';
    }
    replaceKeepingOwnerAndMode(target, text.str());
}

std::string KConfigEntry::userConfigPath(const std::string& name) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return std::string(configHome) + "/" + name;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/" + name;
}

} // namespace korva::platform::Linux
