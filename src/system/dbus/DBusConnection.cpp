#include "system/dbus/DBusConnection.h"

#include "system/dbus/DBusMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace korva::platform::Linux {

namespace {

using dbus::check;
using dbus::checkRead;
using dbus::failure;
using dbus::orEmpty;
using dbus::Writer;

// Every call's one bound, the portal's too: a peer that never answers (stopped, or stuck in a
// call of its own) fails the call rather than freezing the caller's thread.
constexpr std::chrono::milliseconds callTimeout{5000};
constexpr const char* busDriverPath = "/org/freedesktop/DBus";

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

std::string DBusConnection::uniqueName() { return Turn(*this).uniqueName(); }

std::string DBusConnection::Turn::uniqueName() {
    const char* name = nullptr;
    const int result = library().get_unique_name(bus(), &name);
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
    const bool fromBus = wanted.from == busDriverName;
    if (sender.empty() ||
        sender != (fromBus ? wanted.from : connection->knownOwners[wanted.from])) {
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

DBusConnection::Message DBusConnection::Turn::newCall(const char* destination, const char* path,
                                                      const char* interface, const char* member) {
    sd_bus_message* message = nullptr;
    check(library().message_new_method_call(bus(), &message, destination, path, interface, member),
          member);
    return Message(message);
}

DBusConnection::Message DBusConnection::Turn::call(const Message& message, const char* what) {
    return call(message, what, callTimeout, "");
}

DBusConnection::Message DBusConnection::Turn::call(const Message& message, const char* what,
                                                   std::chrono::microseconds timeout,
                                                   const std::string& lateText) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // sd-bus takes 0 for its default wait.
    const auto microseconds = std::max<std::chrono::microseconds::rep>(timeout.count(), 1);
    const int result = library().call(bus(), message.get(),
                                      static_cast<std::uint64_t>(microseconds), &error, &reply);
    if (result == -ETIMEDOUT) {
        library().error_free(&error);
        if (!lateText.empty()) {
            throw UnansweredRequest(lateText);
        }
        const char* peer = library().message_get_destination(message.get());
        throw std::runtime_error(
            std::string("[DBus] ") + (peer != nullptr ? peer : "The bus") +
            " did not answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
            " ms: " + what);
    }
    if (result < 0) {
        std::string text = std::string("[DBus] ") + what + " failed: " +
                           (error.message != nullptr ? error.message : std::strerror(-result));
        library().error_free(&error);
        throw std::runtime_error(text);
    }
    return Message(reply);
}

std::string DBusConnection::Turn::learnOwner(const std::string& name) {
    Message message = newCall(busDriverName, busDriverPath, busDriverName, "GetNameOwner");
    Writer writer(library(), message.get(), "GetNameOwner");
    writer.string(name);
    std::string owner;
    try {
        const Message reply = call(message, "Asking the bus who owns a name");
        const char* text = nullptr;
        checkRead(library().message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &text),
                  "GetNameOwner");
        owner = text;
    } catch (const std::exception&) {
        // No owner: a call to the name then fails with the bus's own message.
    }
    connection.knownOwners[name] = owner;
    return owner;
}

bool DBusConnection::nameHasOwner(const std::string& name) {
    Turn turn(*this);
    Message message = turn.newCall(busDriverName, busDriverPath, busDriverName, "NameHasOwner");
    Writer writer(library, message.get(), "NameHasOwner");
    writer.string(name);
    const Message reply = turn.call(message, "Asking the bus for a name's owner");
    int owned = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &owned), "NameHasOwner");
    return owned != 0;
}

bool DBusConnection::requestName(const std::string& name) {
    Turn turn(*this);
    constexpr std::uint32_t doNotQueue = 4;
    constexpr std::uint32_t primaryOwner = 1;
    Message message = turn.newCall(busDriverName, busDriverPath, busDriverName, "RequestName");
    Writer writer(library, message.get(), "RequestName");
    writer.string(name);
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_UINT32, &doNotQueue),
          "RequestName");
    const Message reply = turn.call(message, "Asking the bus for a name");
    std::uint32_t answer = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_UINT32, &answer), "RequestName");
    return answer == primaryOwner;
}

} // namespace korva::platform::Linux
