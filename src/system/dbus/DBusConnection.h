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

// The name under which the desktop portal answers, and the bus's own.
constexpr const char* desktopPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* busDriverName = "org.freedesktop.DBus";
// The names of the desktop portal's backends begin with this.
constexpr const char* portalBackendNamePrefix = "org.freedesktop.impl.portal.desktop.";
// KDE's shortcut service (inside KWin under Wayland, kglobalaccel5 on X11), and KWin.
constexpr const char* globalAccelBusName = "org.kde.kglobalaccel";
constexpr const char* kwinBusName = "org.kde.KWin";

// A signal that a subscription let through, with its leading string and object path
// arguments (the rest are not read).
struct DBusSignal {
    std::string path;
    std::string interface;
    std::string member;
    std::vector<std::string> strings;
};

// The answer the portal sends on a request object: 0 for success, and its string results.
struct PortalResponse {
    std::uint32_t code = 0;
    std::map<std::string, std::string> results;
};

// One shortcut kglobalaccel keeps: its action's and component's unique and friendly names,
// and the keys it has now (Qt key codes).
struct GlobalShortcutInfo {
    std::string action;
    std::string actionName;
    std::string component;
    std::string componentName;
    std::vector<int> keys;
};

// The id by which kglobalaccel's calls name an action.
std::vector<std::string> globalAccelActionId(const std::string& component,
                                             const std::string& action);
// A portal request that got no answer in time: the portal may still carry it out later.
class UnansweredRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PortalShortcut {
    std::string id;
    std::string description;
    std::string trigger;
};

// One private connection to the session bus through sd-bus, and the calls made on it: the
// desktop portal's GlobalShortcuts and KDE's kglobalaccel. sd-bus does its work on the caller's
// thread and runs no loop of its own, so the connection's descriptor joins the owner's wait.
// Every operation may be called from any thread; they take turns on the connection. Calls
// throw std::runtime_error with the bus's message; a reply that does not read as expected is
// an error like any other.
class DBusConnection {
public:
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

    // Signals from the owner of the name from that match rule (D-Bus match syntax) are kept
    // until takeSignals(). Any client of the bus can send a signal to this connection under
    // any path and interface, so a signal is kept only where its sender is from's owner: the
    // bus itself for "org.freedesktop.DBus", the desktop portal's owner as the last request
    // found it for the portal's name.
    void subscribe(const char* from, const std::string& rule);
    // Reads what arrived, without blocking, and hands out the kept signals, oldest first.
    // Throws once the connection has ended and nothing is left to hand out.
    std::vector<DBusSignal> takeSignals();
    // The object the portal makes for a request or a session of this connection, named by
    // its token: /org/freedesktop/portal/desktop/{kind}/{sender}/{token}.
    std::string portalObjectPath(const char* kind, const std::string& token);
    // org.freedesktop.portal.GlobalShortcuts. The two requests return the portal's answer
    // (its Response), waiting for the call's reply and the answer up to timeout in all and
    // keeping other signals meanwhile; they throw UnansweredRequest when none came in time.
    std::uint32_t globalShortcutsVersion();
    PortalResponse createSession(const std::string& handleToken, const std::string& sessionToken,
                                 const std::vector<PortalShortcut>& shortcuts,
                                 std::chrono::milliseconds timeout);
    PortalResponse bindShortcuts(const std::string& sessionPath,
                                 const std::vector<PortalShortcut>& shortcuts,
                                 const std::string& handleToken, std::chrono::milliseconds timeout);
    // org.freedesktop.portal.Session.Close
    void closeSession(const std::string& sessionPath);
    // org.freedesktop.impl.portal.Session.Close of the session at each backend of the portal on
    // the bus: a backend keeps a session the portal made after the portal has gone. Throws
    // where none closed it.
    void closeBackendSessions(const std::string& sessionPath);

    // org.kde.KGlobalAccel: the names of the components it keeps shortcuts for, the action
    // ids a component holds (none for one it does not know), and dropping one of them.
    std::vector<std::string> globalAccelComponents();
    // The shortcuts on a key, given as a Qt key code with modifier bits.
    std::vector<GlobalShortcutInfo> globalShortcutsOnKey(int qtKey);
    std::vector<std::string> componentActions(const std::string& component);
    void unregisterAction(const std::string& component, const std::string& action);
    // The unique names of the components that hold shortcuts but those whose object path
    // begins with passedOver, each component's shortcuts, and giving an action other keys
    // (none frees it) as a settings tool would.
    std::vector<std::string> globalAccelComponentNames(const std::string& passedOver);
    std::vector<GlobalShortcutInfo> globalAccelComponentShortcuts(const std::string& component);
    void setForeignShortcut(const std::string& component, const std::string& action,
                            const std::vector<int>& keys);
    // org.kde.KWin.reconfigure: KWin reads its settings file again.
    void reconfigureKWin();

    // org.xfce.Xfconf: the string properties of a channel under base (each by its whole
    // path), writing one as a string, and removing one (its children stay).
    std::map<std::string, std::string> xfconfStringProperties(const std::string& channel,
                                                              const std::string& base);
    void setXfconfString(const std::string& channel, const std::string& property,
                         const std::string& value);
    void removeXfconfProperty(const std::string& channel, const std::string& property);

    // Whether a name has an owner on the bus now.
    bool nameHasOwner(const std::string& name);
    // Takes a name for this connection unless another holds it (no queueing); true when this
    // connection holds it now. The bus lets it go when the connection ends.
    bool requestName(const std::string& name);

private:
    struct MessageDeleter {
        void operator()(sd_bus_message* message) const;
    };
    using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;
    struct SlotDeleter {
        void operator()(sd_bus_slot* slot) const;
    };
    using Slot = std::unique_ptr<sd_bus_slot, SlotDeleter>;
    struct Subscription {
        DBusConnection* connection;
        std::string from;
    };
    struct AwaitedResponse {
        const SdBusLibrary* library = nullptr;
        // The portal's unique name: an answer from anyone else is not its answer.
        std::string sender;
        bool arrived = false;
        bool readable = false;
        PortalResponse response;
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
    static int noteResponse(sd_bus_message* message, void* response, sd_bus_error* error);

    Message newCall(const char* destination, const char* path, const char* interface,
                    const char* member);
    Message call(const Message& message, const char* what);
    // Every shortcut of the component at path, as allShortcutInfos gives them.
    std::vector<GlobalShortcutInfo> globalAccelShortcuts(const std::string& path);
    // A reply of shortcuts, a(ssssssaiai), as kglobalaccel answers several calls.
    std::vector<GlobalShortcutInfo> readGlobalShortcuts(const Message& reply, const char* what);
    // The same, waiting up to timeout for the reply; throws lateText where none came by then.
    Message call(const Message& message, const char* what, std::chrono::microseconds timeout,
                 const std::string& lateText);
    Message awaitReply(const Message& sent, const std::string& from,
                       std::chrono::steady_clock::time_point deadline, const char* what,
                       const std::string& lateText);
    // The unique name that owns name, as this connection last learnt it unless fresh
    // (remembered then says so); throws, saying what failed, where nobody does or can.
    std::string ownerOf(const std::string& name, bool fresh, bool& remembered, const char* what);
    // The unique name of the name's owner, empty where it has none.
    std::string askOwner(const std::string& name);
    // A call of org.xfce.Xfconf whose first arguments are a channel and a property.
    Message xfconfCall(const char* member, const std::string& channel, const std::string& property);
    std::string portalObjectPathLocked(const char* kind, const std::string& token);
    Slot listenForResponse(const std::string& requestPath, AwaitedResponse& awaited);
    PortalResponse request(const Message& message, const std::string& handleToken,
                           std::chrono::milliseconds timeout, const char* what);

    const SdBusLibrary& library;
    std::mutex busMutex;
    sd_bus* bus = nullptr;
    std::vector<DBusSignal> keptSignals;
    // Each match's own, which the bus's slot points at.
    std::vector<std::unique_ptr<Subscription>> subscriptions;
    std::string portalOwner;
    // Each well-known name called, by the unique name that owned it at its last call.
    std::map<std::string, std::string> owners;
};

} // namespace korva::platform::Linux
