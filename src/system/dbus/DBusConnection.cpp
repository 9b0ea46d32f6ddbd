/*
 * Keeps one sd-bus connection to the session bus, over which it makes method calls and gathers
 * subscribed signals. A call goes through a Turn, which finds the unique name behind the
 * destination, sends it a copy of the message and runs the connection until the answer is there.
 * Both that wait and takeSignals dispatch incoming messages: replies reach noteReply, signals
 * reach keepSignal, which stores them until takeSignals hands them out. The two sides share
 * knownOwners: learnOwner fills it, and keepSignal accepts a signal from a service only if its
 * sender is the owner recorded there.
 */
#include "system/dbus/DBusConnection.h"

#include "system/dbus/DBusMessages.h"
#include "system/dbus/StepwiseAuthentication.h"
#include "system/posix/SandboxInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
constexpr const char* serviceUnknownError = "org.freedesktop.DBus.Error.ServiceUnknown";
// The serial of a message that is only copied, never sent itself.
constexpr std::uint64_t unsentCookie = 1;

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
        // Copied, as text points into the message, which sd-bus only lends to the handler.
        strings.push_back(orEmpty(text));
    }
    return strings;
}

} // namespace

// The deleter has no state, so it fetches the library itself rather than hold a reference to it.
void DBusConnection::MessageDeleter::operator()(sd_bus_message* message) const {
    SdBusLibrary::get().message_unref(message);
}

namespace {

// A new connection to the session bus: in a Flatpak sandbox, through its proxy's socket.
sd_bus* openSessionBus(const SdBusLibrary& library) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The stepwise way is taken only inside a sandbox, with an address set that yields a socket
    // path. In all other cases proxy stays empty and sd-bus finds the bus by itself.
    const std::string proxy =
        sandboxAppId().empty() || address == nullptr ? std::string() : unixSocketPathOf(address);
    if (!proxy.empty()) {
        return openAuthenticatedStepwise(library, proxy);
    }
    sd_bus* bus = nullptr;
    const int result = library.open_user(&bus);
    if (result < 0) {
        throw std::runtime_error(failure("Cannot connect to the session bus", result));
    }
    return bus;
}

} // namespace

// The bus is opened through library, and members are initialised in the order of their
// declaration, so library has to be declared before bus.
DBusConnection::DBusConnection() : library(SdBusLibrary::get()), bus(openSessionBus(library)) {}

// Prepares the new connection completely before letting go of the old one. If any step fails, the
// new one is closed and the old one stays in use with its signals and owners.
void DBusConnection::reopen() {
    std::lock_guard<std::mutex> guard(busMutex);
    sd_bus* fresh = openSessionBus(library);
    // Its matches are added once the bus has answered its Hello, as on the first connection,
    // which the portal's version was read on first.
    const char* name = nullptr;
    // Waits until the bus has answered the Hello, so a connection that cannot be set up fails
    // here, before anything is replaced.
    int result = library.get_unique_name(fresh, &name);
    if (result < 0) {
        library.flush_close_unref(fresh);
        throw std::runtime_error(failure("Cannot connect to the session bus", result));
    }
    // The stored rules already carry their sender part, so they are added directly; going through
    // subscribe() would prefix them again, store duplicates and lock busMutex twice.
    for (const auto& subscription : subscriptions) {
        result = library.add_match(fresh, nullptr, subscription->rule.c_str(), &keepSignal,
                                   subscription.get());
        if (result < 0) {
            library.flush_close_unref(fresh);
            throw std::runtime_error(failure("Cannot subscribe to " + subscription->rule, result));
        }
    }
    // From here nothing can fail. The old connection takes its matches with it, while the
    // Subscription objects live on for the new one.
    library.flush_close_unref(bus);
    bus = fresh;
    keptSignals.clear();
    // Owners may have changed unnoticed between the two connections. Until learnOwner has recorded
    // a service again, keepSignal drops its signals.
    knownOwners.clear();
}

DBusConnection::~DBusConnection() {
    // Also drops every match slot, which the bus holds floating.
    library.flush_close_unref(bus);
}

// For waiting on the connection from outside. reopen() puts another connection in place, so the
// number must be fetched again after it.
int DBusConnection::descriptor() {
    std::lock_guard<std::mutex> guard(busMutex);
    return library.get_fd(bus);
}

// The temporary Turn lives to the end of the statement, and the name is returned as a copy.
std::string DBusConnection::uniqueName() { return Turn(*this).uniqueName(); }

bool DBusConnection::isOpen() {
    std::lock_guard<std::mutex> guard(busMutex);
    // A negative result, an error, counts as not open.
    return library.is_open(bus) > 0;
}

std::string DBusConnection::Turn::uniqueName() {
    const char* name = nullptr;
    const int result = library().get_unique_name(bus(), &name);
    if (result < 0) {
        throw std::runtime_error(failure("Cannot learn this connection's bus name", result));
    }
    return orEmpty(name);
}

// The match handler for every subscription, run by process(). takeSignals holds busMutex while it
// runs, so it must not lock it again. It always returns 0, which lets other handlers see the same
// message.
int DBusConnection::keepSignal(sd_bus_message* message, void* subscription, sd_bus_error*) {
    const auto& wanted = *static_cast<const Subscription*>(subscription);
    DBusConnection* connection = wanted.connection;
    const SdBusLibrary& library = connection->library;
    const std::string sender = orEmpty(library.message_get_sender(message));
    // The bus signs its own signals with its well-known name, whereas those of a service carry a
    // unique name such as :1.30 and must be compared with the owner on record.
    const bool fromBus = wanted.from == busDriverName;
    // For a service not yet looked up, the brackets insert an empty owner. No sender equals that,
    // so the signal is dropped, and ownerOf treats the empty entry as unknown.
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

// With the rule "type='signal'" and a sender S, the match becomes "sender='S',type='signal'".
// Nothing here asks for the owner of S; that is left to learnOwner.
void DBusConnection::subscribe(const char* from, const std::string& rule) {
    std::lock_guard<std::mutex> guard(busMutex);
    // The bus then passes on only what the name's owner broadcasts; keepSignal also turns
    // away what anyone sends to this connection alone.
    const std::string fullRule = std::string("sender='") + from + "'," + rule;
    // sd-bus keeps the bare pointer to the Subscription. Holding each one by unique_ptr keeps its
    // address when the vector grows.
    subscriptions.push_back(std::make_unique<Subscription>(Subscription{this, from, fullRule}));
    // A null slot leaves the match to the bus for as long as the connection lives.
    const int result =
        library.add_match(bus, nullptr, fullRule.c_str(), &keepSignal, subscriptions.back().get());
    if (result < 0) {
        // No match refers to it after the failure, and leaving it would make reopen() add the
        // rule.
        subscriptions.pop_back();
        throw std::runtime_error(failure("Cannot subscribe to " + fullRule, result));
    }
}

// Does not wait: it dispatches what has arrived and returns the signals kept so far, including
// those that came in during a method call.
std::vector<DBusSignal> DBusConnection::takeSignals() {
    std::lock_guard<std::mutex> guard(busMutex);
    int result = 0;
    // The body is empty because the work happens in the handlers; each round dispatches one step
    // until nothing is left or the connection fails.
    while ((result = library.process(bus, nullptr)) > 0) {
    }
    // Signals that came before the end are not lost: if two were kept and process() then fails,
    // the two are returned, and the error is left to a call that finds none.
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

// Throws for an error reply and for silence; a Message that comes back is always an ordinary
// return, ready to be read.
DBusConnection::Message DBusConnection::Turn::call(const Message& message, const char* what,
                                                   std::chrono::microseconds timeout,
                                                   const std::string& lateText) {
    // Fixed before the owner is looked up, so the lookup and a second round both use up the same
    // time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sd_bus_message* built = message.get();
    const std::string destination = orEmpty(library().message_get_destination(built));
    // Sealing makes the message readable for the copy and closes it to further arguments, even
    // though it comes in as const.
    check(library().message_seal(built, unsentCookie, 0), what);
    for (bool fresh = false;; fresh = true) {
        bool remembered = false;
        const std::string owner = ownerOf(destination, fresh, remembered, what);
        const Message sent =
            newCall(owner.c_str(), library().message_get_path(built),
                    library().message_get_interface(built), library().message_get_member(built));
        // Back to the first argument, since an earlier round has read to the end.
        check(library().message_rewind(built, 1), what);
        check(library().message_copy(sent.get(), built, 1), what);
        Message reply = awaitReply(sent, owner, deadline, what, lateText);
        // An empty Message is awaitReply's sign that the time ran out. With the default timeout
        // the text reads "did not answer within 5000 ms", after the name as the caller gave it,
        // not the unique one.
        if (!reply) {
            const std::string peer = destination.empty() ? "The bus" : destination;
            throw std::runtime_error(
                "[DBus] " + peer + " did not answer within " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
                " ms: " + what);
        }
        const sd_bus_error* error = library().message_get_error(reply.get());
        if (error == nullptr) {
            return reply;
        }
        // The name changed hands since this connection last asked: ask again, once.
        if (remembered && !fresh && std::strcmp(error->name, serviceUnknownError) == 0) {
            // The old entry can stay: the next round passes fresh = true, which ignores it, and
            // learnOwner overwrites it.
            continue;
        }
        throw std::runtime_error(std::string("[DBus] ") + what + " failed: " +
                                 (error->message != nullptr ? error->message : error->name));
    }
}

// Keeps the first reply that carries the awaited serial and comes from an accepted sender, and
// swallows the others with that serial. Signals and unrelated messages get 0 and go on to their
// handlers.
int DBusConnection::noteReply(sd_bus_message* message, void* awaited, sd_bus_error*) {
    auto& wanted = *static_cast<AwaitedReply*>(awaited);
    const SdBusLibrary& library = *wanted.library;
    std::uint8_t type = 0;
    std::uint64_t cookie = 0;
    if (wanted.reply || library.message_get_type(message, &type) < 0 ||
        (type != SD_BUS_MESSAGE_METHOD_RETURN && type != SD_BUS_MESSAGE_METHOD_ERROR) ||
        library.message_get_reply_cookie(message, &cookie) < 0 || cookie != wanted.cookie) {
        return 0;
    }
    // The bus stamps the sender on everything it passes on: a reply without one is the
    // connection's peer's own, the bus's or, in a sandbox, its proxy's answer for the bus.
    const std::string sender = orEmpty(library.message_get_sender(message));
    const bool fromBus = sender.empty() || sender == busDriverName;
    const bool undelivered = fromBus && type == SD_BUS_MESSAGE_METHOD_ERROR;
    // Three ways to count: the owner the call went to, the bus for a call to the bus (with or
    // without a sender), and an error from the bus for a call it could not deliver.
    if (sender == wanted.from || (fromBus && wanted.from == busDriverName) || undelivered) {
        // The reference keeps the message alive after the callback, when sd-bus drops its own.
        wanted.reply = Message(library.message_ref(message));
    }
    // Handled either way: a stranger's reply reaches nobody.
    return 1;
}

// Returns an empty Message when the deadline passes without a lateText, throws UnansweredRequest
// when there is one, and throws a plain error when the connection fails.
DBusConnection::Message
DBusConnection::Turn::awaitReply(const Message& sent, const std::string& from,
                                 std::chrono::steady_clock::time_point deadline, const char* what,
                                 const std::string& lateText) {
    AwaitedReply awaited;
    awaited.library = &library();
    awaited.from = from;
    sd_bus_slot* filter = nullptr;
    check(library().add_filter(bus(), &filter, &noteReply, &awaited), what);
    // Destroyed before awaited, which the filter points to, whichever way the function is left.
    const dbus::Slot listening(filter);
    int result = library().send(bus(), sent.get(), &awaited.cookie);
    while (result >= 0 && !awaited.reply) {
        result = library().process(bus(), nullptr);
        // Goes round again without waiting while there is work; a negative result ends the loop at
        // its condition.
        if (result != 0 || awaited.reply) {
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            if (!lateText.empty()) {
                throw UnansweredRequest(lateText);
            }
            // The caller names who did not answer.
            return Message();
        }
        result = library().wait(
            bus(), std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
    // The timeout has already returned or thrown above, so without a reply result is sd-bus's
    // negative errno.
    if (!awaited.reply) {
        throw std::runtime_error(std::string("[DBus] ") + what +
                                 " failed: " + std::strerror(-result));
    }
    return std::move(awaited.reply);
}

// Turns the name of a call's destination into the unique name to send to, starting the service if
// nobody owns it. Sets remembered only when the answer is from memory and may be stale; that
// permits call() its one retry.
std::string DBusConnection::Turn::ownerOf(const std::string& name, bool fresh, bool& remembered,
                                          const char* what) {
    if (name.empty() || name[0] == ':' || name == busDriverName) {
        return name;
    }
    const auto known = connection.knownOwners.find(name);
    // An empty entry means that a lookup failed or that keepSignal inserted it, so it is looked up
    // again.
    if (!fresh && known != connection.knownOwners.end() && !known->second.empty()) {
        remembered = true;
        return known->second;
    }
    std::string owner = learnOwner(name);
    if (owner.empty()) {
        Message start = newCall(busDriverName, busDriverPath, busDriverName, "StartServiceByName");
        Writer writer(library(), start.get(), "StartServiceByName");
        writer.string(name);
        const std::uint32_t noFlags = 0;
        check(library().message_append_basic(start.get(), SD_BUS_TYPE_UINT32, &noFlags),
              "StartServiceByName");
        call(start, what);
        // The start reply does not name the owner, so it is asked for again; the name may still
        // have none if the service left at once.
        owner = learnOwner(name);
    }
    if (owner.empty()) {
        throw std::runtime_error(std::string("[DBus] ") + what + " failed: The name " + name +
                                 " has no owner");
    }
    return owner;
}

// Does not throw when the question fails: a timeout, an error or an unreadable reply leaves owner
// empty.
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
    // Written even when empty, so that keepSignal stops accepting signals from an owner that is
    // gone.
    connection.knownOwners[name] = owner;
    return owner;
}

// The Turn lasts to the end of the method and covers building the message, the call and reading
// the reply.
bool DBusConnection::nameHasOwner(const std::string& name) {
    Turn turn(*this);
    Message message = turn.newCall(busDriverName, busDriverPath, busDriverName, "NameHasOwner");
    Writer writer(library, message.get(), "NameHasOwner");
    writer.string(name);
    const Message reply = turn.call(message, "Asking the bus for a name's owner");
    // An int, since that is the size sd-bus writes for a boolean.
    int owned = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &owned), "NameHasOwner");
    return owned != 0;
}

bool DBusConnection::requestName(const std::string& name) {
    Turn turn(*this);
    // Makes the bus refuse a taken name at once instead of queueing this connection for it.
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
    // True only if this request made the connection the owner. A name held by another gives 3, and
    // one this connection already owns gives 4; both are false.
    return answer == primaryOwner;
}

} // namespace korva::platform::Linux
