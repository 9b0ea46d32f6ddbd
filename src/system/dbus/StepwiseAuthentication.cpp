#include "system/dbus/StepwiseAuthentication.h"

#include "system/dbus/DBusConnection.h"
#include "system/dbus/DBusMessages.h"
#include "system/posix/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

constexpr std::chrono::milliseconds handshakeTimeout{5000};
constexpr char unixPathPrefix[] = "unix:path=";
// The stand-in's server id: sd-bus checks it only against one the address names.
constexpr char standInServerId[] = "4e6174697665494f4d616e6167657221";

[[noreturn]] void fail(const std::string& what, int error) {
    throw std::runtime_error("[DBus] Cannot authenticate to the session bus through the "
                             "sandbox's proxy: " +
                             what + ": " + std::strerror(error));
}

void waitFor(int descriptor, short events, std::chrono::steady_clock::time_point deadline,
             const char* what) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            fail(what, ETIMEDOUT);
        }
        pollfd watched{descriptor, events, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return;
        }
        if (ready < 0 && errno != EINTR) {
            fail(what, errno);
        }
    }
}

void writeAll(int descriptor, const std::string& bytes,
              std::chrono::steady_clock::time_point deadline, const char* what) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = send(descriptor, bytes.data() + written, bytes.size() - written,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            written += static_cast<size_t>(result);
        } else if (result < 0 && (errno == EAGAIN || errno == EINTR)) {
            waitFor(descriptor, POLLOUT, deadline, what);
        } else {
            fail(what, result < 0 ? errno : ECONNRESET);
        }
    }
}

// Reads until the bytes read end with ending; the peer sends nothing more before it has an
// answer.
std::string readUntil(int descriptor, const std::string& ending,
                      std::chrono::steady_clock::time_point deadline, const char* what) {
    std::string bytes;
    while (bytes.size() < ending.size() ||
           bytes.compare(bytes.size() - ending.size(), ending.size(), ending) != 0) {
        waitFor(descriptor, POLLIN, deadline, what);
        char chunk[256];
        const ssize_t result = recv(descriptor, chunk, sizeof chunk, MSG_DONTWAIT);
        if (result > 0) {
            bytes.append(chunk, static_cast<size_t>(result));
        } else if (result == 0 || (errno != EAGAIN && errno != EINTR)) {
            fail(what, result == 0 ? ECONNRESET : errno);
        }
        if (bytes.size() > 16 * 1024) {
            fail(what, EPROTO);
        }
    }
    return bytes;
}

// EXTERNAL with this process's user id, one line and its answer at a time, as GDBus does.
FileDescriptor authenticatedSocket(const std::string& path,
                                   std::chrono::steady_clock::time_point deadline) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!socket.isOpen() || path.size() >= sizeof address.sun_path) {
        fail("no socket for " + path, socket.isOpen() ? ENAMETOOLONG : errno);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("connecting to " + path, errno);
    }
    std::string uid;
    for (const char digit : std::to_string(getuid())) {
        constexpr char hex[] = "0123456789abcdef";
        uid += hex[static_cast<unsigned char>(digit) >> 4];
        uid += hex[static_cast<unsigned char>(digit) & 0xf];
    }
    // The credentials go with the first byte, a NUL.
    writeAll(socket.get(), std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n", deadline,
             "sending AUTH");
    const std::string answer = readUntil(socket.get(), "\r\n", deadline, "reading its answer");
    if (answer.compare(0, 3, "OK ") != 0) {
        fail("the bus refused: " + answer.substr(0, answer.size() - 2), EACCES);
    }
    writeAll(socket.get(), "BEGIN\r\n", deadline, "sending BEGIN");
    return socket;
}

// Before 0.1.5 the proxy renumbers a client's calls past the calls of its own and takes that
// back from the reply only while it has made no more of its own since: it asks the bus about
// the names its filter lets the client see just after the Hello, and drops the reply of a call
// sent meanwhile as unexpected. So the bus is asked for its id, again every quarter of a second,
// until one reply comes: the proxy is done with its own calls then.
int noteBusReply(sd_bus_message* message, void* arrived, sd_bus_error*) {
    const SdBusLibrary& library = SdBusLibrary::get();
    std::uint8_t type = 0;
    const char* sender = library.message_get_sender(message);
    if (library.message_get_type(message, &type) >= 0 &&
        (type == SD_BUS_MESSAGE_METHOD_RETURN || type == SD_BUS_MESSAGE_METHOD_ERROR) &&
        sender != nullptr && std::strcmp(sender, busDriverName) == 0) {
        *static_cast<bool*>(arrived) = true;
        return 1;
    }
    return 0;
}

void settle(const SdBusLibrary& library, sd_bus* bus,
            std::chrono::steady_clock::time_point deadline) {
    constexpr std::chrono::milliseconds retry{250};
    const char* name = nullptr;
    // Processes until the Hello's reply is in.
    int result = library.get_unique_name(bus, &name);
    bool arrived = false;
    sd_bus_slot* filter = nullptr;
    if (result >= 0) {
        result = library.add_filter(bus, &filter, &noteBusReply, &arrived);
    }
    const dbus::Slot listening(filter);
    auto nextTry = std::chrono::steady_clock::now();
    while (result >= 0 && !arrived) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            fail("waiting for the bus's first reply", ETIMEDOUT);
        }
        if (now >= nextTry) {
            sd_bus_message* call = nullptr;
            result = library.message_new_method_call(
                bus, &call, busDriverName, "/org/freedesktop/DBus", busDriverName, "GetId");
            const DBusConnection::Message message(call);
            if (result >= 0) {
                // A send without a cookie would ask for no reply.
                std::uint64_t cookie = 0;
                result = library.send(bus, message.get(), &cookie);
            }
            nextTry = now + retry;
        }
        if (result >= 0 && (result = library.process(bus, nullptr)) == 0 && !arrived) {
            result = library.wait(bus, 50'000);
        }
    }
    if (result < 0) {
        fail("the proxy closed the connection", -result);
    }
}

struct BusDeleter {
    void operator()(sd_bus* bus) const { SdBusLibrary::get().flush_close_unref(bus); }
};

} // namespace

std::string unixSocketPathOf(const std::string& address) {
    if (address.compare(0, sizeof unixPathPrefix - 1, unixPathPrefix) != 0) {
        return "";
    }
    const std::string rest = address.substr(sizeof unixPathPrefix - 1);
    // Only one address, and no further keys: anything else is sd-bus's to read.
    return rest.find_first_of(",;%") == std::string::npos ? rest : "";
}

sd_bus* openAuthenticatedStepwise(const SdBusLibrary& library, const std::string& socketPath) {
    const auto deadline = std::chrono::steady_clock::now() + handshakeTimeout;
    FileDescriptor real = authenticatedSocket(socketPath, deadline);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        fail("no socket pair", errno);
    }
    const FileDescriptor standIn(pair[1]);
    const int sdBusDescriptor = pair[0];
    sd_bus* made = nullptr;
    int result = library.bus_new(&made);
    std::unique_ptr<sd_bus, BusDeleter> bus(made);
    if (result >= 0) {
        result = library.set_fd(bus.get(), sdBusDescriptor, sdBusDescriptor);
    }
    if (result < 0) {
        close(sdBusDescriptor);
        fail("sd-bus refused the socket", -result);
    }
    // sd-bus owns sdBusDescriptor from here on.
    if ((result = library.set_bus_client(bus.get(), 1)) < 0 ||
        (result = library.negotiate_fds(bus.get(), 0)) < 0 ||
        (result = library.start(bus.get())) < 0) {
        fail("sd-bus did not start", -result);
    }
    readUntil(standIn.get(), "BEGIN\r\n", deadline, "reading sd-bus's handshake");
    writeAll(standIn.get(), std::string("DATA\r\nOK ") + standInServerId + "\r\n", deadline,
             "answering sd-bus");
    // sd-bus reads the answers and sends its Hello, which goes on to the bus.
    std::string hello;
    while (hello.empty()) {
        result = library.process(bus.get(), nullptr);
        if (result < 0) {
            fail("sd-bus did not take the answers", -result);
        }
        char chunk[1024];
        ssize_t read = 0;
        while ((read = recv(standIn.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
            hello.append(chunk, static_cast<size_t>(read));
        }
        if (hello.empty() && result == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                fail("waiting for sd-bus's Hello", ETIMEDOUT);
            }
            library.wait(bus.get(), 100'000);
        }
    }
    writeAll(real.get(), hello, deadline, "sending sd-bus's Hello");
    if (dup3(real.get(), sdBusDescriptor, O_CLOEXEC) < 0) {
        fail("cannot hand sd-bus the socket", errno);
    }
    settle(library, bus.get(), deadline);
    return bus.release();
}

} // namespace korva::platform::Linux
