#pragma once

#include "system/dbus/SdBusLibrary.h"

#include <chrono>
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
        std::lock_guard<std::mutex> guard;
        DBusConnection& connection;
    };

private:
    struct Subscription {
        DBusConnection* connection;
        std::string from;
    };

    static int keepSignal(sd_bus_message* message, void* self, sd_bus_error* error);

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
