/*
 * Talks to the desktop portal, whose session and binding calls give their result in a later
 * Response signal rather than in the reply. createSession and bindShortcuts build the message and
 * hand it, with their Turn, to request, which listens on the predicted request path, sends the
 * call and pumps the bus until noteResponse has filled an AwaitedResponse or the time is up. The
 * handle token in the message and the one given to request must be the same, or the prediction
 * fails. The other calls need just the reply; closeBackendSessions goes past the portal to its
 * backends.
 */
#include "system/dbus/PortalClient.h"

#include "system/dbus/DBusMessages.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

using dbus::checkRead;
using dbus::failure;
using dbus::orEmpty;
using dbus::Slot;
using dbus::Writer;
using Message = DBusConnection::Message;

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// An a{sv}, keeping the values that are strings or object paths. False when it does not read.
bool readStringResults(const SdBusLibrary& library, sd_bus_message* message,
                       std::map<std::string, std::string>& results) {
    if (library.message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) {
        return false;
    }
    // On false the map may already hold the entries read so far, so callers must not use it then;
    // request checks readable first.
    while (library.message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        // Peeking at a variant gives the signature of the value inside, which is needed to enter
        // it and to skip it.
        if (library.message_read_basic(message, SD_BUS_TYPE_STRING, &key) < 0 ||
            library.message_peek_type(message, &type, &contents) <= 0 || contents == nullptr) {
            return false;
        }
        const std::string valueType = contents;
        if (library.message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) <= 0) {
            return false;
        }
        // Both types are read as text, and their one-letter signature is also the type code that
        // read_basic wants. A value of type "u" or "as", say, is skipped and leaves no entry.
        if (valueType == "s" || valueType == "o") {
            const char* value = nullptr;
            if (library.message_read_basic(message, valueType[0], &value) < 0) {
                return false;
            }
            results[orEmpty(key)] = orEmpty(value);
        } else if (library.message_skip(message, contents) < 0) {
            return false;
        }
        // Leaves the variant first, then the entry around it.
        if (library.message_exit_container(message) < 0 ||
            library.message_exit_container(message) < 0) {
            return false;
        }
    }
    return library.message_exit_container(message) >= 0;
}

// a(sa{sv}): each shortcut's id, description and preferred trigger.
void writeShortcuts(Writer& writer, const std::vector<PortalShortcut>& shortcuts) {
    // An empty list writes an empty array. For each shortcut the options are closed before the
    // struct that holds them.
    writer.open(SD_BUS_TYPE_ARRAY, "(sa{sv})");
    for (const PortalShortcut& shortcut : shortcuts) {
        writer.open(SD_BUS_TYPE_STRUCT, "sa{sv}");
        writer.string(shortcut.id);
        writer.open(SD_BUS_TYPE_ARRAY, "{sv}");
        writer.stringEntry("description", shortcut.description);
        writer.stringEntry("preferred_trigger", shortcut.trigger);
        writer.close();
        writer.close();
    }
    writer.close();
}

// Shared by up to two matches that hold its address, so it must outlive their slots.
struct AwaitedResponse {
    const SdBusLibrary* library = nullptr;
    // The portal's unique name: an answer from anyone else is not its answer.
    std::string sender;
    // Kept apart from readable so that a malformed answer ends the wait at once with its own error
    // instead of running into the timeout.
    bool arrived = false;
    bool readable = false;
    PortalResponse response;
};

int noteResponse(sd_bus_message* message, void* awaited, sd_bus_error*) {
    auto* response = static_cast<AwaitedResponse*>(awaited);
    const SdBusLibrary& library = *response->library;
    // A Response from another sender is left alone and the wait goes on.
    if (orEmpty(library.message_get_sender(message)) != response->sender) {
        return 0;
    }
    response->arrived = true;
    // The code comes before the results in the message, so the order of the two reads matters.
    response->readable =
        library.message_read_basic(message, SD_BUS_TYPE_UINT32, &response->response.code) >= 0 &&
        readStringResults(library, message, response->response.results);
    // A positive return tells sd-bus the message is dealt with, so it goes to no further handler.
    return 1;
}

Slot listenForResponse(DBusConnection::Turn& turn, const std::string& requestPath,
                       AwaitedResponse& awaited) {
    // The rule gives the portal's well-known name, while a message carries its sender's unique
    // name; noteResponse therefore compares with the owner learnt beforehand.
    const std::string rule = std::string("type='signal',sender='") + desktopPortalName +
                             "',interface='org.freedesktop.portal.Request',"
                             "member='Response',path='" +
                             requestPath + "'";
    sd_bus_slot* slot = nullptr;
    const int result =
        turn.library().add_match(turn.bus(), &slot, rule.c_str(), &noteResponse, &awaited);
    if (result < 0) {
        throw std::runtime_error(failure("Cannot wait for the portal's answer", result));
    }
    return Slot(slot);
}

std::string objectPathOf(DBusConnection::Turn& turn, const char* kind, const std::string& token) {
    // The caller's unique name becomes one path element: ":1.42" loses its colon and turns into
    // "1_42", so a request with token "t1" is at
    // "/org/freedesktop/portal/desktop/request/1_42/t1".
    std::string sender = turn.uniqueName();
    sender.erase(0, sender.find_first_not_of(':'));
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string("/org/freedesktop/portal/desktop/") + kind + "/" + sender + "/" + token;
}

} // namespace

std::string PortalClient::objectPath(const char* kind, const std::string& token) {
    // Takes its own turn, so code that already holds one has to use objectPathOf instead, as
    // request does.
    DBusConnection::Turn turn(connection);
    return objectPathOf(turn, kind, token);
}

// The portal names the request object after the caller and the handle token: listening there
// before the call leaves no moment in which its answer could pass unheard.
PortalResponse PortalClient::request(DBusConnection::Turn& turn, const Message& message,
                                     const std::string& handleToken,
                                     std::chrono::milliseconds timeout, const char* what) {
    const SdBusLibrary& library = turn.library();
    // One deadline covers the call and the signal: if the reply takes 3000 of 5000 ms, the
    // Response has 2000 ms left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string late = "[DBus] The desktop portal did not answer within " +
                             std::to_string(timeout.count()) + " ms";
    const std::string expectedPath = objectPathOf(turn, "request", handleToken);
    // Stands before both slots so that it is destroyed after them, and no callback is left with a
    // dangling pointer.
    AwaitedResponse awaited;
    awaited.library = &library;
    // Its answer comes from the portal's owner, and so do the session's signals, also where
    // this call gets no reply in time and the answer comes late.
    awaited.sender = turn.learnOwner(desktopPortalName);
    const Slot expected = listenForResponse(turn, expectedPath, awaited);
    // xdg-desktop-portal 1.16 replies to the call only once its backend has answered.
    const Message reply = turn.call(message, what, timeout, late);
    const char* path = nullptr;
    if (library.message_read_basic(reply.get(), SD_BUS_TYPE_OBJECT_PATH, &path) <= 0) {
        throw std::runtime_error(std::string("[DBus] The reply to ") + what +
                                 " does not read as expected");
    }
    // Portals older than the handle token answer elsewhere.
    const Slot elsewhere =
        expectedPath == path ? Slot() : listenForResponse(turn, orEmpty(path), awaited);
    int result = 0;
    // The answer may have been noted while the call was waiting for its reply, in which case the
    // loop is not entered.
    while (!awaited.arrived && result >= 0) {
        result = library.process(turn.bus(), nullptr);
        // Something was handled, or an error came up: the loop's condition decides, and waiting is
        // put off until process has nothing more to do.
        if (result != 0 || awaited.arrived) {
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        result = library.wait(turn.bus(),
                              std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
    // Looked at before the error, so an answer already in hand is returned even if the connection
    // failed afterwards.
    if (!awaited.arrived) {
        if (result < 0) {
            throw std::runtime_error(
                failure("The session bus went away while waiting for the portal", result));
        }
        // The same exception and text as for a late reply, so a caller need not tell which of the
        // two was missing.
        throw UnansweredRequest(late);
    }
    if (!awaited.readable) {
        throw std::runtime_error("[DBus] The desktop portal's answer does not read as one");
    }
    // The response code is passed on unjudged; a refusal by the user or the portal is for the
    // caller to find in it and throws nothing here.
    return awaited.response;
}

std::uint32_t PortalClient::globalShortcutsVersion() {
    DBusConnection::Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    Message message =
        turn.newCall(desktopPortalName, portalPath, "org.freedesktop.DBus.Properties", "Get");
    Writer writer(library, message.get(), "Get");
    writer.string(shortcutsInterface);
    writer.string("version");
    const Message reply = turn.call(message, "Reading the GlobalShortcuts portal's version");
    std::uint32_t version = 0;
    const char* what = "the GlobalShortcuts version";
    // Properties.Get wraps its value in a variant, which must be entered before the number can be
    // read; another type inside throws.
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, "u"), what);
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_UINT32, &version), what);
    return version;
}

PortalResponse PortalClient::createSession(const std::string& handleToken,
                                           const std::string& sessionToken,
                                           const std::vector<PortalShortcut>& shortcuts,
                                           std::chrono::milliseconds timeout) {
    // This turn is passed on to request, so no other thread can use the connection between
    // building the call and getting the portal's answer.
    DBusConnection::Turn turn(connection);
    Message message =
        turn.newCall(desktopPortalName, portalPath, shortcutsInterface, "CreateSession");
    Writer writer(turn.library(), message.get(), "CreateSession");
    writer.open(SD_BUS_TYPE_ARRAY, "{sv}");
    writer.stringEntry("handle_token", handleToken);
    writer.stringEntry("session_handle_token", sessionToken);
    // Plasma 5.27 registers only the shortcuts named here.
    writer.open(SD_BUS_TYPE_DICT_ENTRY, "sv");
    // Written out by hand because stringEntry only makes string values. The three closes after the
    // list end the variant, this entry and the options array.
    writer.string("shortcuts");
    writer.open(SD_BUS_TYPE_VARIANT, "a(sa{sv})");
    writeShortcuts(writer, shortcuts);
    writer.close();
    writer.close();
    writer.close();
    return request(turn, message, handleToken, timeout,
                   "CreateSession of the GlobalShortcuts portal");
}

PortalResponse PortalClient::bindShortcuts(const std::string& sessionPath,
                                           const std::vector<PortalShortcut>& shortcuts,
                                           const std::string& handleToken,
                                           std::chrono::milliseconds timeout) {
    DBusConnection::Turn turn(connection);
    Message message =
        turn.newCall(desktopPortalName, portalPath, shortcutsInterface, "BindShortcuts");
    Writer writer(turn.library(), message.get(), "BindShortcuts");
    // The arguments follow the method's signature: session, shortcuts, parent window, options. The
    // session has to be one that already exists, given by its object path.
    writer.objectPath(sessionPath);
    writeShortcuts(writer, shortcuts);
    writer.string(""); // no parent window
    writer.open(SD_BUS_TYPE_ARRAY, "{sv}");
    writer.stringEntry("handle_token", handleToken);
    writer.close();
    return request(turn, message, handleToken, timeout,
                   "BindShortcuts of the GlobalShortcuts portal");
}

void PortalClient::closeSession(const std::string& sessionPath) {
    DBusConnection::Turn turn(connection);
    // The call is addressed to the session's own object, not to portalPath.
    const Message message = turn.newCall(desktopPortalName, sessionPath.c_str(),
                                         "org.freedesktop.portal.Session", "Close");
    turn.call(message, "Closing the portal session");
}

void PortalClient::closeBackendSessions(const std::string& sessionPath) {
    DBusConnection::Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const Message list =
        turn.newCall(busDriverName, "/org/freedesktop/DBus", busDriverName, "ListNames");
    const Message names = turn.call(list, "Listing the names on the bus");
    checkRead(library.message_enter_container(names.get(), SD_BUS_TYPE_ARRAY, "s"), "ListNames");
    std::vector<std::string> backends;
    const char* name = nullptr;
    while (library.message_read_basic(names.get(), SD_BUS_TYPE_STRING, &name) > 0) {
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        if (std::string(name).rfind(portalBackendNamePrefix, 0) == 0) {
            backends.emplace_back(name);
        }
    }
    // Stays as the error if no backend is on the bus; otherwise each failed attempt replaces it.
    // Within this method the name hides the function failure.
    std::string failure = "[DBus] No backend of the desktop portal holds " + sessionPath;
    for (const std::string& backend : backends) {
        const Message message = turn.newCall(backend.c_str(), sessionPath.c_str(),
                                             "org.freedesktop.impl.portal.Session", "Close");
        // Which backend holds the session is not known, so each is tried until one accepts. With
        // two backends, a failure of the first is forgotten if the second closes the session; if
        // both fail, the second's message is thrown.
        try {
            turn.call(message, "Closing a session of the portal's backend");
            return;
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    throw std::runtime_error(failure);
}

} // namespace korva::platform::Linux
