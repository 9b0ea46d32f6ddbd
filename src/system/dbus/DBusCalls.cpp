// The method calls of DBusConnection, one per operation.

#include "system/dbus/DBusConnection.h"
#include "system/dbus/DBusMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

using dbus::check;
using dbus::checkRead;
using dbus::Writer;

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* xfconfName = "org.xfce.Xfconf";
constexpr const char* xfconfPath = "/org/xfce/Xfconf";
constexpr const char* xfconfInterface = "org.xfce.Xfconf";
// Every call's one bound, the portal's too: a peer that never answers (stopped, or stuck in a
// call of its own) fails the call rather than freezing the caller's thread.
constexpr std::chrono::milliseconds callTimeout{5000};

} // namespace

DBusConnection::Message DBusConnection::newCall(const char* destination, const char* path,
                                                const char* interface, const char* member) {
    sd_bus_message* message = nullptr;
    check(library.message_new_method_call(bus, &message, destination, path, interface, member),
          member);
    return Message(message);
}

DBusConnection::Message DBusConnection::call(const Message& message, const char* what) {
    return call(message, what, callTimeout, "");
}

DBusConnection::Message DBusConnection::call(const Message& message, const char* what,
                                             std::chrono::microseconds timeout,
                                             const std::string& lateText) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // sd-bus takes 0 for its default wait.
    const auto microseconds = std::max<std::chrono::microseconds::rep>(timeout.count(), 1);
    const int result =
        library.call(bus, message.get(), static_cast<std::uint64_t>(microseconds), &error, &reply);
    if (result == -ETIMEDOUT) {
        library.error_free(&error);
        if (!lateText.empty()) {
            throw UnansweredRequest(lateText);
        }
        const char* peer = library.message_get_destination(message.get());
        throw std::runtime_error(
            std::string("[DBus] ") + (peer != nullptr ? peer : "The bus") +
            " did not answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
            " ms: " + what);
    }
    if (result < 0) {
        std::string text = std::string("[DBus] ") + what + " failed: " +
                           (error.message != nullptr ? error.message : std::strerror(-result));
        library.error_free(&error);
        throw std::runtime_error(text);
    }
    return Message(reply);
}

std::uint32_t DBusConnection::globalShortcutsVersion() {
    std::lock_guard<std::mutex> guard(busMutex);
    Message message =
        newCall(desktopPortalName, portalPath, "org.freedesktop.DBus.Properties", "Get");
    Writer writer(library, message.get(), "Get");
    writer.string(shortcutsInterface);
    writer.string("version");
    const Message reply = call(message, "Reading the GlobalShortcuts portal's version");
    std::uint32_t version = 0;
    const char* what = "the GlobalShortcuts version";
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, "u"), what);
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_UINT32, &version), what);
    return version;
}

PortalResponse DBusConnection::createSession(const std::string& handleToken,
                                             const std::string& sessionToken,
                                             const std::vector<PortalShortcut>& shortcuts,
                                             std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> guard(busMutex);
    Message message = newCall(desktopPortalName, portalPath, shortcutsInterface, "CreateSession");
    Writer writer(library, message.get(), "CreateSession");
    writer.open(SD_BUS_TYPE_ARRAY, "{sv}");
    writer.stringEntry("handle_token", handleToken);
    writer.stringEntry("session_handle_token", sessionToken);
    // Plasma 5.27 registers only the shortcuts named here.
    writer.open(SD_BUS_TYPE_DICT_ENTRY, "sv");
    writer.string("shortcuts");
    writer.open(SD_BUS_TYPE_VARIANT, "a(sa{sv})");
    writer.shortcuts(shortcuts);
    writer.close();
    writer.close();
    writer.close();
    return request(message, handleToken, timeout, "CreateSession of the GlobalShortcuts portal");
}

PortalResponse DBusConnection::bindShortcuts(const std::string& sessionPath,
                                             const std::vector<PortalShortcut>& shortcuts,
                                             const std::string& handleToken,
                                             std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> guard(busMutex);
    Message message = newCall(desktopPortalName, portalPath, shortcutsInterface, "BindShortcuts");
    Writer writer(library, message.get(), "BindShortcuts");
    writer.objectPath(sessionPath);
    writer.shortcuts(shortcuts);
    writer.string(""); // no parent window
    writer.open(SD_BUS_TYPE_ARRAY, "{sv}");
    writer.stringEntry("handle_token", handleToken);
    writer.close();
    return request(message, handleToken, timeout, "BindShortcuts of the GlobalShortcuts portal");
}

void DBusConnection::closeSession(const std::string& sessionPath) {
    std::lock_guard<std::mutex> guard(busMutex);
    const Message message =
        newCall(desktopPortalName, sessionPath.c_str(), "org.freedesktop.portal.Session", "Close");
    call(message, "Closing the portal session");
}

bool DBusConnection::nameHasOwner(const std::string& name) {
    std::lock_guard<std::mutex> guard(busMutex);
    Message message = newCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner");
    Writer writer(library, message.get(), "NameHasOwner");
    writer.string(name);
    const Message reply = call(message, "Asking the bus for a name's owner");
    int owned = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &owned), "NameHasOwner");
    return owned != 0;
}

std::string DBusConnection::ownerLocked(const std::string& name) {
    Message message = newCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetNameOwner");
    Writer writer(library, message.get(), "GetNameOwner");
    writer.string(name);
    try {
        const Message reply = call(message, "Asking the bus who owns a name");
        const char* owner = nullptr;
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &owner),
                  "GetNameOwner");
        return owner;
    } catch (const std::exception&) {
        // No owner: a call to the name then fails with the bus's own message.
        return "";
    }
}

bool DBusConnection::requestName(const std::string& name) {
    std::lock_guard<std::mutex> guard(busMutex);
    constexpr std::uint32_t doNotQueue = 4;
    constexpr std::uint32_t primaryOwner = 1;
    Message message = newCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "RequestName");
    Writer writer(library, message.get(), "RequestName");
    writer.string(name);
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_UINT32, &doNotQueue),
          "RequestName");
    const Message reply = call(message, "Asking the bus for a name");
    std::uint32_t answer = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_UINT32, &answer), "RequestName");
    return answer == primaryOwner;
}

DBusConnection::Message DBusConnection::xfconfCall(const char* member, const std::string& channel,
                                                   const std::string& property) {
    Message message = newCall(xfconfName, xfconfPath, xfconfInterface, member);
    Writer writer(library, message.get(), member);
    writer.string(channel);
    writer.string(property);
    return message;
}

std::map<std::string, std::string>
DBusConnection::xfconfStringProperties(const std::string& channel, const std::string& base) {
    std::lock_guard<std::mutex> guard(busMutex);
    const char* what = "GetAllProperties";
    const Message message = xfconfCall(what, channel, base);
    const Message reply = call(message, "Reading the Xfce settings");
    std::map<std::string, std::string> properties;
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "{sv}"), what);
    while (library.message_enter_container(reply.get(), SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* property = nullptr;
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &property), what);
        char type = 0;
        const char* contents = nullptr;
        checkRead(library.message_peek_type(reply.get(), &type, &contents), what);
        if (type == SD_BUS_TYPE_VARIANT && contents != nullptr && std::strcmp(contents, "s") == 0) {
            const char* value = nullptr;
            checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, "s"), what);
            checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &value), what);
            checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
            properties.emplace(property, value);
        } else {
            checkRead(library.message_skip(reply.get(), "v") >= 0 ? 1 : 0, what);
        }
        checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
    }
    return properties;
}

void DBusConnection::setXfconfString(const std::string& channel, const std::string& property,
                                     const std::string& value) {
    std::lock_guard<std::mutex> guard(busMutex);
    const char* what = "SetProperty";
    const Message message = xfconfCall(what, channel, property);
    Writer writer(library, message.get(), what);
    writer.open(SD_BUS_TYPE_VARIANT, "s");
    writer.string(value);
    writer.close();
    call(message, "Writing an Xfce setting");
}

void DBusConnection::removeXfconfProperty(const std::string& channel, const std::string& property) {
    std::lock_guard<std::mutex> guard(busMutex);
    const char* what = "ResetProperty";
    const Message message = xfconfCall(what, channel, property);
    const int recursive = 0;
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_BOOLEAN, &recursive), what);
    call(message, "Removing an Xfce setting");
}

} // namespace korva::platform::Linux
