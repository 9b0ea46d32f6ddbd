#include "desktop/openbox/OpenboxSettingsFile.h"

#include "system/posix/ReplacedFile.h"
#include "system/x11/RootWindowConnection.h"
#include "util/StringUtils.h"

#include <sys/stat.h>
#include <unistd.h>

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

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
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
    return {resolvedFilePath(path), stockFile()};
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
    makeFolders(path.substr(0, path.rfind('/') + 1));
    const std::string resolved = resolvedFilePath(path);
    if (!replaceFile(resolved.c_str(), replacementPath(resolved).c_str(), text.data(), text.size(),
                     0644)) {
        throw std::runtime_error("cannot write Openbox's settings to " + resolved + ": " +
                                 std::strerror(errno));
    }
}

void reconfigureOpenbox(RootWindowConnection& root) { root.send("_OB_CONTROL", 1); }

} // namespace korva::platform::Linux
