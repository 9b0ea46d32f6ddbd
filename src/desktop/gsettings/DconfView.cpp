#include "desktop/gsettings/DconfView.h"

#include "system/posix/FileStatus.h"
#include "system/process/ProcessLauncher.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

// Starts the service where it is not running yet; the bus answers both calls itself, so a
// service that is busy or stopped holds nothing up.
constexpr char startService[] =
    "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
    "--method org.freedesktop.DBus.StartServiceByName ca.desrt.dconf 0";
constexpr char servicePid[] =
    "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
    "--method org.freedesktop.DBus.GetConnectionUnixProcessID ca.desrt.dconf";

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The folder GLib takes as the runtime folder: XDG_RUNTIME_DIR, else the cache folder.
std::string clientRuntimeFolder() {
    const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        return runtime;
    }
    const std::string cache = environmentValue("XDG_CACHE_HOME");
    return !cache.empty() && cache[0] == '/' ? cache : environmentValue("HOME") + "/.cache";
}

// XDG_RUNTIME_DIR of process pid; empty where its environment cannot be read.
std::string runtimeFolderOf(const std::string& pid) {
    std::ifstream environ("/proc/" + pid + "/environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(environ)), {});
    constexpr char prefix[] = "XDG_RUNTIME_DIR=";
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\0', at), text.size());
        if (text.compare(at, sizeof prefix - 1, prefix) == 0) {
            return text.substr(at + sizeof prefix - 1, end - at - (sizeof prefix - 1));
        }
        at = end + 1;
    }
    return {};
}

bool sameFolder(const std::string& one, const std::string& other) {
    struct stat a {};
    struct stat b {};
    return statusOf(one.c_str(), a) == 0 && statusOf(other.c_str(), b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void DconfView::requireSessionViewBeforeWriting() {
    if (confirmed) {
        return;
    }
    const std::string backend = environmentValue("GSETTINGS_BACKEND");
    if (!backend.empty() && backend != "dconf") {
        confirmed = true;
        return;
    }
    std::string service;
    try {
        ProcessLauncher::executeCheckedCommand(startService);
        const std::string answer = ProcessLauncher::executeCheckedCommand(servicePid);
        // "(uint32 1234,)"
        constexpr char type[] = "uint32 ";
        const size_t at = answer.find(type);
        if (at == std::string::npos) {
            return;
        }
        const size_t digits = at + sizeof type - 1;
        service = runtimeFolderOf(
            answer.substr(digits, answer.find_first_not_of("0123456789", digits) - digits));
    } catch (const std::exception&) {
        return; // no bus or no service: the write tells
    }
    const std::string client = clientRuntimeFolder();
    if (service.empty()) {
        return;
    }
    if (sameFolder(client, service)) {
        confirmed = true;
        return;
    }
    throw std::runtime_error(
        "this process's view of the settings is not the session's: dconf's service marks its "
        "changes in " +
        service + ", this process looks for them in " + client + " (XDG_RUNTIME_DIR " +
        (environmentValue("XDG_RUNTIME_DIR").empty()
             ? std::string("unset")
             : "is " + environmentValue("XDG_RUNTIME_DIR")) +
        "), so it cannot tell what its writes do; nothing was written");
}

} // namespace korva::platform::Linux
