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

// The environment of process pid, as NAME=value entries each ended by a NUL; empty where it
// cannot be read.
std::string environmentOf(const std::string& pid) {
    std::ifstream environ("/proc/" + pid + "/environ", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(environ)), {});
}

// The value of name in such an environment; empty where it has none.
std::string valueIn(const std::string& environment, const std::string& name) {
    const std::string prefix = name + "=";
    for (size_t at = 0; at < environment.size();) {
        const size_t end = std::min(environment.find('\0', at), environment.size());
        if (environment.compare(at, prefix.size(), prefix) == 0) {
            return environment.substr(at + prefix.size(), end - at - prefix.size());
        }
        at = end + 1;
    }
    return {};
}

// The folder GLib takes as the configuration folder, which holds the user's database:
// XDG_CONFIG_HOME, else HOME's .config; empty where neither is set.
template <typename Value> std::string configFolder(Value value) {
    const std::string config = value("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') {
        return config;
    }
    const std::string home = value("HOME");
    return home.empty() ? std::string() : home + "/.config";
}

bool sameFolder(const std::string& one, const std::string& other) {
    struct stat a {};
    struct stat b {};
    return one == other || (statusOf(one.c_str(), a) == 0 && statusOf(other.c_str(), b) == 0 &&
                            a.st_dev == b.st_dev && a.st_ino == b.st_ino);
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
    std::string environment;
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
        environment = environmentOf(
            answer.substr(digits, answer.find_first_not_of("0123456789", digits) - digits));
    } catch (const std::exception&) {
        return; // no bus or no service: the write tells
    }
    const std::string service = valueIn(environment, "XDG_RUNTIME_DIR");
    if (service.empty()) {
        return;
    }
    const std::string client = clientRuntimeFolder();
    if (!sameFolder(client, service)) {
        throw std::runtime_error(
            "this process's view of the settings is not the session's: dconf's service marks "
            "its changes in " +
            service + ", this process looks for them in " + client + " (XDG_RUNTIME_DIR " +
            (environmentValue("XDG_RUNTIME_DIR").empty()
                 ? std::string("unset")
                 : "is " + environmentValue("XDG_RUNTIME_DIR")) +
            "), so it cannot tell what its writes do; nothing was written");
    }
    const std::string serviceConfig =
        configFolder([&](const char* name) { return valueIn(environment, name); });
    const std::string clientConfig = configFolder(environmentValue);
    if (!serviceConfig.empty() && !clientConfig.empty() &&
        !sameFolder(clientConfig, serviceConfig)) {
        throw std::runtime_error(
            "this process's view of the settings is not the session's: dconf's service writes "
            "the user's database in " +
            serviceConfig + "/dconf, this process reads it from " + clientConfig +
            "/dconf, so it cannot tell what its writes do; nothing was written");
    }
    confirmed = true;
}

} // namespace korva::platform::Linux
