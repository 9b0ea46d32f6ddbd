#pragma once

#include "system/dbus/SdBusLibrary.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The bus itself, as a sender and a destination.
inline constexpr char busDriverName[] = "org.freedesktop.DBus";

// A signal that a subscription let through, with its leading string and object path
// arguments (the rest are not read).
struct DBusSignal {
    std::string path;
    std::string interface;
    std::string member;
    std::vector<std::string> strings;
};

// A call that got no answer in time: the service may still carry it out later.
class UnansweredRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One private connection to the session bus through sd-bus: the transport the clients of the
// services (system/dbus/*Client) make their calls on, and the bus's own calls. sd-bus does its
// work on the caller's thread and runs no loop of its own, so the connection's descriptor
// joins the owner's wait. Every operation may be called from any thread; they take turns on
// the connection. Calls throw std::runtime_error with the bus's message; a reply that does not
// read as expected is an error like any other.
class DBusConnection {
public:
    struct MessageDeleter {
        void operator()(sd_bus_message* message) const;
    };
    using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

    // Throws when libsystemd or the session bus cannot be had.
    DBusConnection();
    ~DBusConnection();

    DBusConnection(const DBusConnection&) = delete;
    DBusConnection& operator=(const DBusConnection&) = delete;

    // Readable when messages arrived; a call on another thread may have read them already, so
    // whoever calls also wakes the reader.
    int descriptor();
    std::string uniqueName();
    // False once the bus has closed the connection.
    bool isOpen();
    // A new connection to the session bus (one started anew on the same address) takes the
    // place of this one, with every subscription, and the names this connection held let go;
    // throws, and keeps the old one, where none can be had.
    void reopen();

    // Signals from the owner of the name from that match rule (D-Bus match syntax) are kept
    // until takeSignals(). Any client of the bus can send a signal to this connection under
    // any path and interface, so a signal is kept only where its sender is from's owner: the
    // bus itself for busDriverName, for any other name its owner as the last Turn::learnOwner
    // found it.
    void subscribe(const char* from, const std::string& rule);
    // Reads what arrived, without blocking, and hands out the kept signals, oldest first.
    // Throws once the connection has ended and nothing is left to hand out.
    std::vector<DBusSignal> takeSignals();

    // Whether a name has an owner on the bus now.
    bool nameHasOwner(const std::string& name);
    // Takes a name for this connection unless another holds it (no queueing); true when this
    // connection holds it now. The bus lets it go when the connection ends.
    bool requestName(const std::string& name);

    // One caller's turn on the connection, for as long as it lives: a client builds, sends
    // and reads its calls through it.
    class Turn {
    public:
        explicit Turn(DBusConnection& connection)
            : guard(connection.busMutex), connection(connection) {}

        const SdBusLibrary& library() const { return connection.library; }
        sd_bus* bus() const { return connection.bus; }

        Message newCall(const char* destination, const char* path, const char* interface,
                        const char* member);
        // Sends the call and waits for its reply; what names it in the message of a failure.
        // Any client that may eavesdrop (Debian's session bus lets them) can reply under the
        // call's serial before the one it went to, and sd_bus_call takes the first reply: so
        // the call goes to the unique name that owns its destination, as a copy of the message
        // built for the name, and a reply counts only from there, or from the bus where it could
        // not deliver the call.
        Message call(const Message& message, const char* what);
        // The same, waiting up to timeout for the reply; throws UnansweredRequest(lateText)
        // where none came by then.
        Message call(const Message& message, const char* what, std::chrono::microseconds timeout,
                     const std::string& lateText);
        // The unique name of the name's owner, empty where it has none; from now on the
        // subscriptions to name keep only its signals.
        std::string learnOwner(const std::string& name);
        std::string uniqueName();

    private:
        Message awaitReply(const Message& sent, const std::string& from,
                           std::chrono::steady_clock::time_point deadline, const char* what,
                           const std::string& lateText);
        // The unique name that owns name, as last learnt unless fresh (remembered then says
        // so); a name nobody owns is started where the bus can start it, as a call to the
        // name would. Throws, saying what failed, where nobody owns it then.
        std::string ownerOf(const std::string& name, bool fresh, bool& remembered,
                            const char* what);

        std::lock_guard<std::mutex> guard;
        DBusConnection& connection;
    };

private:
    struct Subscription {
        DBusConnection* connection;
        std::string from;
        std::string rule;
    };

    struct AwaitedReply {
        const SdBusLibrary* library = nullptr;
        std::uint64_t cookie = 0;
        // The unique name the call went to.
        std::string from;
        Message reply;
    };

    static int keepSignal(sd_bus_message* message, void* self, sd_bus_error* error);
    static int noteReply(sd_bus_message* message, void* awaited, sd_bus_error* error);

    const SdBusLibrary& library;
    std::mutex busMutex;
    sd_bus* bus = nullptr;
    std::vector<DBusSignal> keptSignals;
    // Each match's own, which the bus's slot points at.
    std::vector<std::unique_ptr<Subscription>> subscriptions;
    // The owners learnOwner found, by name.
    std::map<std::string, std::string> knownOwners;
};

} // namespace korva::platform::Linux
