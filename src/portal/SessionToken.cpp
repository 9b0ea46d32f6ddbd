#include "portal/SessionToken.h"

#include "desktop/kde/KdeShortcutTable.h"
#include "system/posix/SandboxInfo.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace korva::platform::Linux {

namespace {

std::string programPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink() writes no terminator: the returned length bounds the string.
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
}

// The first argument as a full path where it names a file, else as given.
std::string firstArgument() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string commandLine((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    const std::size_t programEnd = commandLine.find('\0');
    if (programEnd == std::string::npos || programEnd + 1 >= commandLine.size()) {
        return "";
    }
    // Arguments end in NUL, and c_str() cuts at the next one: "node\0app.js\0-v\0" gives "app.js".
    const std::string argument = commandLine.substr(programEnd + 1).c_str();
    char resolved[PATH_MAX];
    return realpath(argument.c_str(), resolved) != nullptr ? resolved : argument;
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : text) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

std::string applicationPrefix() {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(fnv1a(programPath() + '\0' + firstArgument())));
    return std::string(portalComponentPrefix) + digits + "_";
}

const std::string& prefix() {
    // Computed once, so a later change of working directory cannot alter how a relative argument
    // resolves.
    static const std::string applicationTokenPrefix = applicationPrefix();
    return applicationTokenPrefix;
}

} // namespace

SessionToken::SessionToken(const ClaimBusName& claim) {
    for (unsigned int number = 0;; ++number) {
        token = prefix() + std::to_string(number);
        // With 0 and 1 held by live engines, the third gets 2.
        if (claim(busNameOf(token))) {
            return;
        }
    }
}

std::string SessionToken::component() const { return sandboxAppId() + token; }

bool SessionToken::isLeftover(const std::string& name, const BusNameHeld& held) {
    const std::string& appId = sandboxAppId();
    const size_t start = name.compare(0, appId.size(), appId) == 0 ? appId.size() : 0;
    if (name.compare(start, prefix().size(), prefix()) != 0) {
        return false;
    }
    const std::string digits = name.substr(start + prefix().size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return !held(busNameOf(name.substr(start)));
}

std::string SessionToken::busNameOf(const std::string& token) {
    const std::string& appId = sandboxAppId();
    return (appId.empty() ? std::string() : appId + ".") + portalSessionBusNamePrefix + token;
}

} // namespace korva::platform::Linux
