#include "system/dbus/DBusConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace korva::platform::Linux {

namespace {

std::string failure(const std::string& what, int result) {
    return "[DBus] " + what + ": " + std::strerror(-result);
}

std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The leading arguments that are strings or object paths.
std::vector<std::string> leadingStrings(const SdBusLibrary& library, sd_bus_message* message) {
    std::vector<std::string> strings;
    char type = 0;
    const char* contents = nullptr;
    while (library.message_peek_type(message, &type, &contents) > 0 &&
           (type == SD_BUS_TYPE_STRING || type == SD_BUS_TYPE_OBJECT_PATH)) {
        const char* text = nullptr;
        if (library.message_read_basic(message, type, &text) < 0) {
            break;
        }
        strings.push_back(orEmpty(text));
    }
    return strings;
}

// An a{sv}, keeping the values that are strings or object paths. False when it does not read.
bool readStringResults(const SdBusLibrary& library, sd_bus_message* message,
                       std::map<std::string, std::string>& results) {
    if (library.message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) {
        return false;
    }
    while (library.message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        if (library.message_read_basic(message, SD_BUS_TYPE_STRING, &key) < 0 ||
            library.message_peek_type(message, &type, &contents) <= 0 || contents == nullptr) {
            return false;
        }
        const std::string valueType = contents;
        if (library.message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) <= 0) {
            return false;
        }
        if (valueType == "s" || valueType == "o") {
            const char* value = nullptr;
            if (library.message_read_basic(message, valueType[0], &value) < 0) {
                return false;
            }
            results[orEmpty(key)] = orEmpty(value);
        } else if (library.message_skip(message, contents) < 0) {
            return false;
        }
        if (library.message_exit_container(message) < 0 ||
            library.message_exit_container(message) < 0) {
            return false;
        }
    }
    return library.message_exit_container(message) >= 0;
}

} // namespace

void DBusConnection::MessageDeleter::operator()(sd_bus_message* message) const {
    SdBusLibrary::get().message_unref(message);
}

DBusConnection::DBusConnection() : library(SdBusLibrary::get()) {
    const int result = library.open_user(&bus);
    if (result < 0) {
        throw std::runtime_error(failure("Cannot connect to the session bus", result));
    }
}

DBusConnection::~DBusConnection() {
    // Also drops every match slot, which the bus holds floating.
    library.flush_close_unref(bus);
}

int DBusConnection::descriptor() {
    std::lock_guard<std::mutex> guard(busMutex);
    return library.get_fd(bus);
}

bool DBusConnection::isOpen() {
    std::lock_guard<std::mutex> guard(busMutex);
    return library.is_open(bus) > 0;
}

std::string DBusConnection::uniqueName() {
    std::lock_guard<std::mutex> guard(busMutex);
    const char* name = nullptr;
    const int result = library.get_unique_name(bus, &name);
    if (result < 0) {
        throw std::runtime_error(failure("Cannot learn this connection's bus name", result));
    }
    return orEmpty(name);
}

int DBusConnection::keepSignal(sd_bus_message* message, void* subscription, sd_bus_error*) {
    const auto& wanted = *static_cast<const Subscription*>(subscription);
    DBusConnection* connection = wanted.connection;
    const SdBusLibrary& library = connection->library;
    const std::string sender = orEmpty(library.message_get_sender(message));
    const bool fromPortal = wanted.from == desktopPortalName;
    if (sender.empty() || sender != (fromPortal ? connection->portalOwner : wanted.from)) {
        return 0;
    }
    DBusSignal signal{
        orEmpty(library.message_get_path(message)), orEmpty(library.message_get_interface(message)),
        orEmpty(library.message_get_member(message)), leadingStrings(library, message)};
    connection->keptSignals.push_back(std::move(signal));
    return 0;
}

void DBusConnection::subscribe(const char* from, const std::string& rule) {
    std::lock_guard<std::mutex> guard(busMutex);
    // The bus then passes on only what the name's owner broadcasts; keepSignal also turns
    // away what anyone sends to this connection alone.
    const std::string fullRule = std::string("sender='") + from + "'," + rule;
    subscriptions.push_back(std::make_unique<Subscription>(Subscription{this, from}));
    // A null slot leaves the match to the bus for as long as the connection lives.
    const int result =
        library.add_match(bus, nullptr, fullRule.c_str(), &keepSignal, subscriptions.back().get());
    if (result < 0) {
        subscriptions.pop_back();
        throw std::runtime_error(failure("Cannot subscribe to " + fullRule, result));
    }
}

std::vector<DBusSignal> DBusConnection::takeSignals() {
    std::lock_guard<std::mutex> guard(busMutex);
    int result = 0;
    while ((result = library.process(bus, nullptr)) > 0) {
    }
    if (result < 0 && keptSignals.empty()) {
        throw std::runtime_error(failure("The session bus connection ended", result));
    }
    return std::exchange(keptSignals, {});
}

int DBusConnection::noteResponse(sd_bus_message* message, void* awaited, sd_bus_error*) {
    auto* response = static_cast<AwaitedResponse*>(awaited);
    const SdBusLibrary& library = *response->library;
    if (orEmpty(library.message_get_sender(message)) != response->sender) {
        return 0;
    }
    response->arrived = true;
    response->readable =
        library.message_read_basic(message, SD_BUS_TYPE_UINT32, &response->response.code) >= 0 &&
        readStringResults(library, message, response->response.results);
    return 1;
}

void DBusConnection::SlotDeleter::operator()(sd_bus_slot* slot) const {
    SdBusLibrary::get().slot_unref(slot);
}

DBusConnection::Slot DBusConnection::listenForResponse(const std::string& requestPath,
                                                       AwaitedResponse& awaited) {
    const std::string rule = std::string("type='signal',sender='") + desktopPortalName +
                             "',interface='org.freedesktop.portal.Request',"
                             "member='Response',path='" +
                             requestPath + "'";
    sd_bus_slot* slot = nullptr;
    const int result = library.add_match(bus, &slot, rule.c_str(), &noteResponse, &awaited);
    if (result < 0) {
        throw std::runtime_error(failure("Cannot wait for the portal's answer", result));
    }
    return Slot(slot);
}

std::string DBusConnection::portalObjectPath(const char* kind, const std::string& token) {
    std::lock_guard<std::mutex> guard(busMutex);
    return portalObjectPathLocked(kind, token);
}

std::string DBusConnection::portalObjectPathLocked(const char* kind, const std::string& token) {
    const char* uniqueName = nullptr;
    const int result = library.get_unique_name(bus, &uniqueName);
    if (result < 0) {
        throw std::runtime_error(failure("Cannot learn this connection's bus name", result));
    }
    std::string sender = orEmpty(uniqueName);
    sender.erase(0, sender.find_first_not_of(':'));
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string("/org/freedesktop/portal/desktop/") + kind + "/" + sender + "/" + token;
}

// The portal names the request object after the caller and the handle token: listening there
// before the call leaves no moment in which its answer could pass unheard.
PortalResponse DBusConnection::request(const Message& message, const std::string& handleToken,
                                       std::chrono::milliseconds timeout, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string late = "[DBus] The desktop portal did not answer within " +
                             std::to_string(timeout.count()) + " ms";
    const std::string expectedPath = portalObjectPathLocked("request", handleToken);
    AwaitedResponse awaited;
    awaited.library = &library;
    // Its answer comes from the portal's owner, and so do the session's signals, also where
    // this call gets no reply in time and the answer comes late.
    bool remembered = false;
    portalOwner = ownerOf(desktopPortalName, true, remembered, what);
    awaited.sender = portalOwner;
    const Slot expected = listenForResponse(expectedPath, awaited);
    // xdg-desktop-portal 1.16 replies to the call only once its backend has answered.
    const Message reply = call(message, what, timeout, late);
    const char* path = nullptr;
    if (library.message_read_basic(reply.get(), SD_BUS_TYPE_OBJECT_PATH, &path) <= 0) {
        throw std::runtime_error(std::string("[DBus] The reply to ") + what +
                                 " does not read as expected");
    }
    // Portals older than the handle token answer elsewhere.
    const Slot elsewhere =
        expectedPath == path ? Slot() : listenForResponse(orEmpty(path), awaited);
    int result = 0;
    while (!awaited.arrived && result >= 0) {
        result = library.process(bus, nullptr);
        if (result != 0 || awaited.arrived) {
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        result =
            library.wait(bus, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
    if (!awaited.arrived) {
        if (result < 0) {
            throw std::runtime_error(
                failure("The session bus went away while waiting for the portal", result));
        }
        throw UnansweredRequest(late);
    }
    if (!awaited.readable) {
        throw std::runtime_error("[DBus] The desktop portal's answer does not read as one");
    }
    return awaited.response;
}

} // namespace korva::platform::Linux
