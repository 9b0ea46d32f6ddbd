#include "desktop/openbox/OpenboxSettingsFile.h"

#include "system/posix/FileDescriptor.h"
#include "system/posix/FileRewrite.h"
#include "system/posix/RetryWhenInterrupted.h"
#include "system/x11/RootWindowConnection.h"
#include "util/StringUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

constexpr char userFile[] = "openbox/rc.xml";

std::string configHome() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return configHome;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

// The first rc.xml of the system's configuration folders, as Openbox looks for it.
std::string stockFile() {
    const char* folders = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = folders != nullptr && folders[0] != '\0' ? folders : "/etc/xdg";
    for (const std::string& folder : StringUtils::split(list, ":")) {
        const std::string candidate = folder + "/" + userFile;
        if (!folder.empty() && access(candidate.c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// statx rather than stat: the binary keeps to symbols of older C libraries (glibc 2.32),
// where stat was no function of its own.
bool exists(const std::string& path) {
    struct statx status {};
    return statx(AT_FDCWD, path.c_str(), 0, 0, &status) == 0;
}

std::string readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
        throw std::runtime_error("cannot read Openbox's settings in " + path);
    }
    return text.str();
}

// Openbox's settings folder, made readable by the user alone where it is not there, as
// Openbox's own tools make it.
void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot make " + folder + ": " + std::strerror(errno));
        }
    }
}

} // namespace

OpenboxSettingsFile OpenboxSettingsFile::find(RootWindowConnection& root) {
    const std::optional<std::string> started = root.text("_OB_CONFIG_FILE");
    const std::string path =
        started && !started->empty() ? *started : configHome() + "/" + userFile;
    return {path, stockFile()};
}

std::optional<std::string> OpenboxSettingsFile::read() const {
    if (exists(path)) {
        return readWhole(path);
    }
    if (!stockPath.empty() && exists(stockPath)) {
        return readWhole(stockPath);
    }
    return std::nullopt;
}

void OpenboxSettingsFile::write(const std::string& text) const {
    if (exists(path)) {
        if (const RewriteFailure failure = FileRewrite(path, "[Openbox]").replace({text})) {
            throw std::runtime_error("cannot write Openbox's settings to " + path + ": " +
                                     std::strerror(failure.error));
        }
        return;
    }
    // A new file, as obconf makes it: the user's, readable as the umask lets it.
    makeFolders(path.substr(0, path.rfind('/') + 1));
    const FileDescriptor file(retryWhenInterrupted(
        [&] { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); }));
    size_t written = 0;
    while (file.isOpen() && written < text.size()) {
        const ssize_t wrote = retryWhenInterrupted(
            [&] { return ::write(file.get(), text.data() + written, text.size() - written); });
        if (wrote <= 0) {
            break;
        }
        written += static_cast<size_t>(wrote);
    }
    if (!file.isOpen() || written < text.size()) {
        const std::string message =
            "cannot write Openbox's settings to " + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        throw std::runtime_error(message);
    }
}

void OpenboxSettingsFile::makeFromStock() const {
    if (!exists(path)) {
        if (const std::optional<std::string> stock = read()) {
            write(*stock);
        }
    }
}

void reconfigureOpenbox(RootWindowConnection& root) { root.send("_OB_CONTROL", 1); }

} // namespace korva::platform::Linux
