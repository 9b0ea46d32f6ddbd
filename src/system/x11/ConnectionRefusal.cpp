#include "system/x11/ConnectionRefusal.h"

#include "system/posix/FileDescriptor.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>

namespace korva::platform::Linux {

namespace {

// A server that answers at all answers a setup at once.
constexpr int answerLimitMs = 1000;

constexpr const char* socketDirectory = "/tmp/.X11-unix/X";

// The display number of a local display name; none for any other.
std::optional<std::string> localDisplayNumber(const std::string& name) {
    std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::string host = name.substr(0, colon);
    if (!host.empty() && host != "unix") {
        return std::nullopt;
    }
    const std::string rest = name.substr(colon + 1);
    const std::string number = rest.substr(0, rest.find('.'));
    if (number.empty() || !std::all_of(number.begin(), number.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    return number;
}

// The server listens on an abstract socket, and on one in the file system, of the same name.
FileDescriptor connectTo(const std::string& number) {
    const std::string path = socketDirectory + number;
    for (bool abstract : {true, false}) {
        FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!socket.isOpen()) {
            return socket;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path) {
            return FileDescriptor();
        }
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return socket;
        }
    }
    return FileDescriptor();
}

bool readAll(int descriptor, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        pollfd wait{descriptor, POLLIN, 0};
        if (poll(&wait, 1, answerLimitMs) != 1) {
            return false;
        }
        const ssize_t got = recv(descriptor, into + done, size - done, 0);
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool isAboutAuthorization(const std::string& reason) {
    std::string lower(reason);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("authoriz") != std::string::npos ||
           lower.find("no protocol specified") != std::string::npos;
}

} // namespace

std::optional<std::string> connectionRefusal(const std::string& displayName) {
    const std::optional<std::string> number = localDisplayNumber(displayName);
    if (!number) {
        return std::nullopt;
    }
    const FileDescriptor connection = connectTo(*number);
    if (!connection.isOpen()) {
        return std::nullopt;
    }
    // Little-endian, protocol 11.0, no authorization.
    const std::array<char, 12> setup{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (send(connection.get(), setup.data(), setup.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(setup.size())) {
        return std::nullopt;
    }
    // Status (0: failed), the reason's length, the protocol version, then the reason.
    std::array<char, 8> header{};
    if (!readAll(connection.get(), header.data(), header.size()) || header[0] != 0) {
        return std::nullopt;
    }
    std::string reason(static_cast<unsigned char>(header[1]), '\0');
    if (reason.empty() || !readAll(connection.get(), reason.data(), reason.size())) {
        return std::nullopt;
    }
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())) != 0) {
        reason.pop_back();
    }
    if (reason.empty() || isAboutAuthorization(reason)) {
        return std::nullopt;
    }
    return reason;
}

} // namespace korva::platform::Linux
