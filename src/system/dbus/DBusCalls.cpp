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
// Ten million microseconds are ten seconds. The bound is per call: an owner lookup that call()
// makes on the way gets ten seconds of its own, though the time it uses also runs off the outer
// call's deadline.
constexpr std::chrono::microseconds callTimeout{10'000'000};
constexpr const char* busDriverPath = "/org/freedesktop/DBus";
constexpr const char* serviceUnknownError = "org.freedesktop.DBus.Error.ServiceUnknown";
// The serial of a message that is only copied, never sent itself.
constexpr std::uint64_t unsentCookie = 1;

// The sd-bus getters give null for a header the message lacks, and building a std::string from
// null is undefined.
std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

} // namespace

// Returns a call without arguments, which the caller appends before handing it to call(). The
// Message owns the reference that sd-bus gives out.
DBusConnection::Message DBusConnection::newCall(const char* destination, const char* path,
                                                const char* interface, const char* member) {
    sd_bus_message* message = nullptr;
    check(library.message_new_method_call(bus, &message, destination, path, interface, member),
          member);
    return Message(message);
}

// The empty lateText picks the plain timeout error in awaitReply; a caller that passes a text gets
// UnansweredRequest instead.
DBusConnection::Message DBusConnection::call(const Message& message, const char* what) {
    return call(message, what, callTimeout, "");
}

// sd_bus_call takes the first reply that names the call's serial, from whoever sends it, and
// any client that may eavesdrop (Debian's session bus lets them) can answer first. So the call
// goes to the unique name that owns its destination, as a copy of the message built for the
// name, and a reply counts only from there, or from the bus when it could not deliver the call.
DBusConnection::Message DBusConnection::call(const Message& message, const char* what,
                                             std::chrono::microseconds timeout,
                                             const std::string& lateText) {
    // Taken once, before the loop, so a second round gets only the time the first one left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sd_bus_message* built = message.get();
    const std::string destination = orEmpty(library.message_get_destination(built));
    // A message can be read back only once it is sealed, and the copying below reads it. After
    // this no argument can be appended, so the message must be complete when it gets here.
    check(library.message_seal(built, unsentCookie, 0), what);
    // Two rounds at most: the first may use a remembered owner, the second passes fresh = true and
    // skips the memory. The retry below demands !fresh, so there is no third.
    for (bool fresh = false;; fresh = true) {
        bool remembered = false;
        // This can come back into call() to ask the bus for the owner. The recursion ends there,
        // as those calls go to the bus's own name, which ownerOf returns without asking.
        const std::string owner = ownerOf(destination, fresh, remembered, what);
        // message_copy carries over the arguments alone, so path, interface and member are given
        // again here, with the owner in place of the well-known name.
        const Message sent =
            newCall(owner.c_str(), library.message_get_path(built),
                    library.message_get_interface(built), library.message_get_member(built));
        // Copying moves the read position to the end of the arguments. Without the rewind, a
        // second round would copy nothing.
        check(library.message_rewind(built, 1), what);
        check(library.message_copy(sent.get(), built, 1), what);
        Message reply = awaitReply(sent, owner, deadline, what, lateText);
        // Null for an ordinary return; set only when the reply is a method error.
        const sd_bus_error* error = library.message_get_error(reply.get());
        if (error == nullptr) {
            return reply;
        }
        // The name changed hands since this connection last asked: ask again, once.
        if (remembered && !fresh && std::strcmp(error->name, serviceUnknownError) == 0) {
            // Say the name was remembered as :1.5 and that process has gone: the bus answers
            // ServiceUnknown for :1.5, the entry is dropped, and the next round may learn :1.9.
            // Had the owner just been asked for, the same error would be final.
            owners.erase(destination);
            continue;
        }
        // The text of a D-Bus error is optional, its name is not, so the name stands in when there
        // is no text.
        throw std::runtime_error(std::string("[DBus] ") + what + " failed: " +
                                 (error->message != nullptr ? error->message : error->name));
    }
}

// The filter that awaitReply installs; sd-bus runs it for each message it dispatches meanwhile.
// Returning 0 lets the message travel on to other handlers, such as signal matches; a positive
// value ends its way here.
int DBusConnection::noteReply(sd_bus_message* message, void* awaited, sd_bus_error*) {
    auto& wanted = *static_cast<AwaitedReply*>(awaited);
    const SdBusLibrary& library = *wanted.library;
    std::uint8_t type = 0;
    std::uint64_t cookie = 0;
    // Passes on whatever is not an answer to the awaited call: signals, calls, replies with
    // another serial, and everything once a reply is kept.
    if (wanted.reply || library.message_get_type(message, &type) < 0 ||
        (type != SD_BUS_MESSAGE_METHOD_RETURN && type != SD_BUS_MESSAGE_METHOD_ERROR) ||
        library.message_get_reply_cookie(message, &cookie) < 0 || cookie != wanted.cookie) {
        return 0;
    }
    const std::string sender = orEmpty(library.message_get_sender(message));
    // If the owner leaves before the call arrives, the bus itself answers with an error. Only
    // errors count from it here; an ordinary return from the bus is taken only when the call went
    // to the bus.
    const bool undelivered = sender == busDriverName && type == SD_BUS_MESSAGE_METHOD_ERROR;
    if (sender == wanted.from || undelivered) {
        // sd-bus lends the message for the length of this callback, so keeping it takes a
        // reference of its own, which the Message later drops.
        wanted.reply = Message(library.message_ref(message));
    }
    // Handled either way: a stranger's reply reaches nobody.
    return 1;
}

// Sends the copy and runs the connection until noteReply has kept an answer, the deadline passes
// or the connection fails. Other messages that arrive in the meantime are dispatched as well, so
// signal handlers can run inside a method call.
DBusConnection::Message DBusConnection::awaitReply(const Message& sent, const std::string& from,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   const char* what, const std::string& lateText) {
    AwaitedReply awaited;
    awaited.library = &library;
    awaited.from = from;
    sd_bus_slot* filter = nullptr;
    // The filter gets a raw pointer to awaited, a local. The slot is declared after it and so
    // destroyed first, on a throw too, before the pointer would dangle.
    check(library.add_filter(bus, &filter, &noteReply, &awaited), what);
    const Slot listening(filter);
    // Fills in the serial that noteReply compares. It must be known before process() first
    // dispatches anything.
    int result = library.send(bus, sent.get(), &awaited.cookie);
    while (result >= 0 && !awaited.reply) {
        result = library.process(bus, nullptr);
        // Non-zero means that a step was done or that it failed. Both go back to the loop's
        // condition, which ends on a failure and otherwise takes the next step without waiting.
        if (result != 0 || awaited.reply) {
            continue;
        }
        // Reached only when nothing is left to dispatch, so a reply that is already here is taken
        // even if the deadline has just passed.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            if (!lateText.empty()) {
                throw UnansweredRequest(lateText);
            }
            result = -ETIMEDOUT;
            break;
        }
        // Sleeps until there is traffic or the time is up. Neither ends the loop: process() runs
        // once more, and the check above then decides about the deadline.
        result =
            library.wait(bus, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
    // A kept reply wins over a failure in result. Without one, result is a negative errno, either
    // from sd-bus or the -ETIMEDOUT set above.
    if (!awaited.reply) {
        throw std::runtime_error(std::string("[DBus] ") + what +
                                 " failed: " + std::strerror(-result));
    }
    // A member of a local is not moved implicitly on return, so the move is spelled out.
    return std::move(awaited.reply);
}

// The bus and unique names are their own owners. A name nobody owns is started where the bus
// can start it, as a call to the name would.
std::string DBusConnection::ownerOf(const std::string& name, bool fresh, bool& remembered,
                                    const char* what) {
    // Unique names start with a colon, as in :1.42. Returning the bus's name here is also what
    // keeps askOwner's own calls from recursing without end.
    if (name.empty() || name[0] == ':' || name == busDriverName) {
        return name;
    }
    const auto known = owners.find(name);
    if (!fresh && known != owners.end()) {
        remembered = true;
        return known->second;
    }
    std::string owner = askOwner(name);
    // Empty stands both for a name without an owner and for a question that failed; either way
    // starting the service is tried.
    if (owner.empty()) {
        Message start = newCall(busDriverName, busDriverPath, busDriverName, "StartServiceByName");
        Writer writer(library, start.get(), "StartServiceByName");
        writer.string(name);
        const std::uint32_t noFlags = 0;
        check(library.message_append_basic(start.get(), SD_BUS_TYPE_UINT32, &noFlags),
              "StartServiceByName");
        // Throws, with the outer call's description, when the bus cannot start the name. The reply
        // does not tell the new owner, hence the second question.
        call(start, what);
        owner = askOwner(name);
    }
    if (owner.empty()) {
        throw std::runtime_error(std::string("[DBus] ") + what + " failed: The name " + name +
                                 " has no owner");
    }
    // Stored only when an owner was found, so a remembered entry is never empty.
    owners[name] = owner;
    return owner;
}

std::uint32_t DBusConnection::globalShortcutsVersion() {
    // Held for the whole exchange, as in the other public methods here. call, awaitReply, ownerOf
    // and askOwner take no lock and rely on it; the mutex is not recursive, so these public
    // methods must not call each other.
    std::lock_guard<std::mutex> guard(busMutex);
    Message message =
        newCall(desktopPortalName, portalPath, "org.freedesktop.DBus.Properties", "Get");
    Writer writer(library, message.get(), "Get");
    writer.string(shortcutsInterface);
    writer.string("version");
    const Message reply = call(message, "Reading the GlobalShortcuts portal's version");
    std::uint32_t version = 0;
    const char* what = "the GlobalShortcuts version";
    // Properties.Get wraps each value in a variant, which has to be entered before the number
    // inside can be read.
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, "u"), what);
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_UINT32, &version), what);
    return version;
}

// Sends a single argument, a dictionary of options. The handle token goes both into the message
// and to request(), so the two must be the same string.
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
    // A dictionary's value is a variant, and its signature must match exactly what
    // writer.shortcuts appends: an array of an id with its own dictionary.
    writer.open(SD_BUS_TYPE_VARIANT, "a(sa{sv})");
    writer.shortcuts(shortcuts);
    // The three closes undo the opens from the inside out: the variant, the dictionary entry, the
    // array.
    writer.close();
    writer.close();
    writer.close();
    return request(message, handleToken, timeout, "CreateSession of the GlobalShortcuts portal");
}

// The arguments must come in the order of the signature oa(sa{sv})sa{sv}: session, shortcuts,
// parent window, options.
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

// The session is an object of its own, so its path is the call's path and no argument is needed.
// An error reply throws.
void DBusConnection::closeSession(const std::string& sessionPath) {
    std::lock_guard<std::mutex> guard(busMutex);
    const Message message =
        newCall(desktopPortalName, sessionPath.c_str(), "org.freedesktop.portal.Session", "Close");
    call(message, "Closing the portal session");
}

// Offers the close to each name on the bus that has the backend prefix, and stops at the first
// that accepts. Throws if none does.
void DBusConnection::closeBackendSessions(const std::string& sessionPath) {
    std::lock_guard<std::mutex> guard(busMutex);
    const Message list = newCall(busDriverName, busDriverPath, busDriverName, "ListNames");
    const Message names = call(list, "Listing the names on the bus");
    checkRead(library.message_enter_container(names.get(), SD_BUS_TYPE_ARRAY, "s"), "ListNames");
    std::vector<std::string> backends;
    const char* name = nullptr;
    // Gives 1 for each name and 0 at the end of the array.
    while (library.message_read_basic(names.get(), SD_BUS_TYPE_STRING, &name) > 0) {
        if (std::strncmp(name, portalBackendNamePrefix, std::strlen(portalBackendNamePrefix)) ==
            0) {
            // Copied, because name points into the reply's memory.
            backends.emplace_back(name);
        }
    }
    // What is thrown if there is no backend to ask. Each refusal replaces it, so with two backends
    // that both refuse, the second one's error is reported.
    std::string failure = "[DBus] No backend of the desktop portal holds " + sessionPath;
    for (const std::string& backend : backends) {
        const Message message = newCall(backend.c_str(), sessionPath.c_str(),
                                        "org.freedesktop.impl.portal.Session", "Close");
        try {
            call(message, "Closing a session of the portal's backend");
            return;
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    throw std::runtime_error(failure);
}

// Only asks: unlike a call to the name itself, this does not start its service.
bool DBusConnection::nameHasOwner(const std::string& name) {
    std::lock_guard<std::mutex> guard(busMutex);
    Message message = newCall(busDriverName, busDriverPath, busDriverName, "NameHasOwner");
    Writer writer(library, message.get(), "NameHasOwner");
    writer.string(name);
    const Message reply = call(message, "Asking the bus for a name's owner");
    // sd-bus reads a boolean into an int; a C++ bool would be too small for what it writes.
    int owned = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &owned), "NameHasOwner");
    return owned != 0;
}

// Runs with busMutex already held. A timeout or an unreadable reply also ends as an empty string,
// not only the bus's answer that nobody owns the name.
std::string DBusConnection::askOwner(const std::string& name) {
    Message message = newCall(busDriverName, busDriverPath, busDriverName, "GetNameOwner");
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
    // Without this flag the bus would put the connection in a queue for a taken name and could
    // hand it over later, unasked.
    constexpr std::uint32_t doNotQueue = 4;
    constexpr std::uint32_t primaryOwner = 1;
    Message message = newCall(busDriverName, busDriverPath, busDriverName, "RequestName");
    Writer writer(library, message.get(), "RequestName");
    writer.string(name);
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_UINT32, &doNotQueue),
          "RequestName");
    const Message reply = call(message, "Asking the bus for a name");
    std::uint32_t answer = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_UINT32, &answer), "RequestName");
    // Any other answer is false, for example 3 when another connection holds the name.
    return answer == primaryOwner;
}

// Appends the two strings that these Xfconf calls begin with and sends nothing. Callers may append
// further arguments before call() seals the message.
DBusConnection::Message DBusConnection::xfconfCall(const char* member, const std::string& channel,
                                                   const std::string& property) {
    Message message = newCall(xfconfName, xfconfPath, xfconfInterface, member);
    Writer writer(library, message.get(), member);
    writer.string(channel);
    writer.string(property);
    return message;
}

// Gives the string properties under base, by their full names. Values of other types are left out
// without an error.
std::map<std::string, std::string>
DBusConnection::xfconfStringProperties(const std::string& channel, const std::string& base) {
    std::lock_guard<std::mutex> guard(busMutex);
    const char* what = "GetAllProperties";
    const Message message = xfconfCall(what, channel, base);
    const Message reply = call(message, "Reading the Xfce settings");
    std::map<std::string, std::string> properties;
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "{sv}"), what);
    // Enters one entry per round and gives 0 after the last. Each round must read its entry to the
    // end and leave it, or the next enter would fail.
    while (library.message_enter_container(reply.get(), SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* property = nullptr;
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &property), what);
        char type = 0;
        const char* contents = nullptr;
        checkRead(library.message_peek_type(reply.get(), &type, &contents), what);
        // The type is looked at before entering, since entering with the wrong signature fails. A
        // variant holding "s" is kept; one holding "b" or "as" is skipped.
        if (type == SD_BUS_TYPE_VARIANT && contents != nullptr && std::strcmp(contents, "s") == 0) {
            const char* value = nullptr;
            checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, "s"), what);
            checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &value), what);
            // Any result that is not negative counts as success and becomes the 1 given to
            // checkRead; a negative one becomes 0.
            checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
            properties.emplace(property, value);
        } else {
            // Steps over the whole variant, as an entry with unread contents cannot be left.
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
    // A second writer on the same message: its value follows the channel and property that
    // xfconfCall appended.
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
    // Zero limits the reset to this one property and spares those below it. An int, because that
    // is how sd-bus takes a boolean.
    const int recursive = 0;
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_BOOLEAN, &recursive), what);
    call(message, "Removing an Xfce setting");
}

} // namespace korva::platform::Linux
