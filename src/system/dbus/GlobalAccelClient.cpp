/*
 * Asks kglobalaccel which shortcuts exist, changes or drops them, and has KWin reread its
 * settings. Each call takes a Turn, builds a message, sends it and unpacks the reply into strings
 * and structs that outlive it; both calls that return full shortcut records share
 * readGlobalShortcuts. The Turn holds the connection's non-recursive mutex, so a method that holds
 * one must not call another that takes its own: componentShortcuts and componentNames hold none
 * and let the methods they call lock in turn. reconfigureKWin alone goes on after the reply,
 * pumping the bus until a signal or its deadline.
 */
#include "system/dbus/GlobalAccelClient.h"

#include "system/dbus/DBusMessages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace korva::platform::Linux {

namespace {

using dbus::check;
using dbus::checkRead;
using dbus::failure;
using dbus::orEmpty;
using dbus::Writer;
using Message = DBusConnection::Message;
using Turn = DBusConnection::Turn;

constexpr const char* globalAccelPath = "/kglobalaccel";
constexpr const char* globalAccelInterface = "org.kde.KGlobalAccel";
// The property query and the match rule share this path and interface, so the restart is awaited
// from the very object that was asked whether it composites.
constexpr const char* compositorPath = "/Compositor";
constexpr const char* compositingInterface = "org.kde.kwin.Compositing";

// kglobalaccel names a component's object after its unique name, each character but ASCII
// letters, digits and '_' made '_'.
std::string componentPath(const std::string& component) {
    // For example "my-app.desktop" gives "/component/my_app_desktop". The loop works on bytes, so
    // a two-byte UTF-8 letter becomes two underscores. Different names can end up on one path
    // ("a-b" and "a.b"), which is why componentShortcuts filters what it reads by the real name.
    std::string path = "/component/";
    for (const char c : component) {
        const bool kept =
            c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        path += kept ? c : '_';
    }
    return path;
}

// Each: the action's and its component's unique and friendly names, the context's, and the
// action's keys and default keys; 0 stands for no key.
std::vector<GlobalShortcutInfo> readGlobalShortcuts(const SdBusLibrary& library,
                                                    const Message& reply, const char* what) {
    std::vector<GlobalShortcutInfo> shortcuts;
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "(ssssssaiai)"),
              what);
    // Entering gives 0 at the end of the array, which ends the loop; within a struct every field
    // has to be read or skipped in order before it can be left.
    while (library.message_enter_container(reply.get(), SD_BUS_TYPE_STRUCT, "ssssssaiai") > 0) {
        // The pointers lead into the reply's own memory, so the names are copied into the result
        // while the reply lives. The last two, the context's, are read just to get past them.
        const char* names[6] = {};
        for (const char*& name : names) {
            checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &name), what);
        }
        GlobalShortcutInfo shortcut{names[0], names[1], names[2], names[3], {}};
        checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "i"), what);
        int key = 0;
        while (library.message_read_basic(reply.get(), SD_BUS_TYPE_INT32, &key) > 0) {
            // Keys of 0 are dropped, so an action whose list is {0} ends with no keys, and {0, 65}
            // with {65}.
            if (key != 0) {
                shortcut.keys.push_back(key);
            }
        }
        // Any non-negative result is a success here while checkRead refuses 0, hence the mapping
        // to 1 or 0. The three steps leave the key array, pass over the default keys and leave the
        // struct.
        checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
        checkRead(library.message_skip(reply.get(), "ai") >= 0 ? 1 : 0, what);
        checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
        shortcuts.push_back(std::move(shortcut));
    }
    return shortcuts;
}

// KWin's compositor restarting, seen from KWin's unique name.
struct AwaitedRestart {
    // The match holds a bare pointer to this, so it has to outlive the slot of that match.
    const SdBusLibrary* library;
    std::string sender;
    bool restarted;
};

int noteCompositorRestart(sd_bus_message* message, void* restart, sd_bus_error*) {
    auto* awaited = static_cast<AwaitedRestart*>(restart);
    int active = 0;
    // The signal's argument tells the direction: compositingToggled(false), sent as compositing
    // stops, leaves restarted as it is, and only a true from the expected sender sets it.
    if (orEmpty(awaited->library->message_get_sender(message)) == awaited->sender &&
        awaited->library->message_read_basic(message, SD_BUS_TYPE_BOOLEAN, &active) > 0 &&
        active != 0) {
        awaited->restarted = true;
    }
    // Zero lets sd-bus pass the signal on to the connection's other matches too.
    return 0;
}

struct SlotDeleter {
    void operator()(sd_bus_slot* slot) const { SdBusLibrary::get().slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// Whether KWin composites now; false where it cannot tell (no compositor to ask).
bool kwinComposites(Turn& turn) {
    // Works on the caller's turn, since taking a second one on the same thread would lock the
    // mutex twice.
    const SdBusLibrary& library = turn.library();
    Message message =
        turn.newCall(kwinBusName, compositorPath, "org.freedesktop.DBus.Properties", "Get");
    Writer writer(library, message.get(), "Get");
    writer.string(compositingInterface);
    writer.string("active");
    try {
        const Message reply = turn.call(message, "Asking KWin whether it composites");
        // sd-bus stores a D-Bus boolean in an int, so a bool would be too small for what it
        // writes.
        int active = 0;
        const char* what = "KWin's compositing";
        checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, "b"), what);
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &active), what);
        return active != 0;
    } catch (const std::exception&) {
        // A failed call and an unexpected reply both end here, so reconfigureKWin then goes on
        // without waiting for a restart. Failures in building the message, above the try, still
        // throw.
        return false;
    }
}

} // namespace

std::vector<std::string> GlobalAccelClient::components() {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const Message message =
        turn.newCall(globalAccelBusName, globalAccelPath, globalAccelInterface, "allComponents");
    const Message reply = turn.call(message, "Listing kglobalaccel's components");
    // Object paths "/component/{name}".
    constexpr const char* pathPrefix = "/component/";
    std::vector<std::string> components;
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "o"),
              "allComponents");
    const char* path = nullptr;
    while (library.message_read_basic(reply.get(), SD_BUS_TYPE_OBJECT_PATH, &path) > 0) {
        const std::string text = path;
        // Keeps the tail of each path: "/component/kwin" gives "kwin", and a path elsewhere is
        // left out. The tail is the name as the path spells it, which may differ from the
        // component's unique name.
        if (text.compare(0, std::strlen(pathPrefix), pathPrefix) == 0) {
            components.push_back(text.substr(std::strlen(pathPrefix)));
        }
    }
    return components;
}

std::vector<GlobalShortcutInfo> GlobalAccelClient::shortcutsOnKey(int qtKey) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    Message message = turn.newCall(globalAccelBusName, globalAccelPath, globalAccelInterface,
                                   "getGlobalShortcutsByKey");
    // The key goes out as the single int32 argument, and every holder in the reply is returned,
    // whichever component it belongs to.
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_INT32, &qtKey),
          "getGlobalShortcutsByKey");
    const Message reply = turn.call(message, "Asking kglobalaccel who holds a key");
    return readGlobalShortcuts(library, reply, "getGlobalShortcutsByKey");
}

std::vector<std::string> GlobalAccelClient::componentActions(const std::string& component) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    // allActionsForComponent answers with each action's id as a list of four strings: the
    // component's unique name, the action's, and their friendly names.
    Message message = turn.newCall(globalAccelBusName, globalAccelPath, globalAccelInterface,
                                   "allActionsForComponent");
    Writer writer(library, message.get(), "allActionsForComponent");
    // The argument is an action id cut down to its first element, the component, so the list holds
    // one string.
    writer.strings({component});
    const Message reply = turn.call(message, "Listing the shortcuts kglobalaccel keeps");
    const char* what = "allActionsForComponent";
    std::vector<std::string> actions;
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "as"), what);
    while (library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "s") > 0) {
        std::vector<std::string> parts;
        const char* part = nullptr;
        while (library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &part) > 0) {
            parts.emplace_back(part);
        }
        checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
        // A list too short to name an action is passed over, as is one of another component. For
        // component "kwin", {"kwin", "Expose", "KWin", "Show windows"} adds "Expose", while
        // {"kwin"} adds nothing.
        if (parts.size() >= 2 && parts[0] == component) {
            actions.push_back(parts[1]);
        }
    }
    return actions;
}

void GlobalAccelClient::unregisterAction(const std::string& component, const std::string& action) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    Message message =
        turn.newCall(globalAccelBusName, globalAccelPath, globalAccelInterface, "unregister");
    Writer writer(library, message.get(), "unregister");
    writer.string(component);
    writer.string(action);
    // The reply's contents are not read: the caller learns of a call that failed, and of nothing
    // else the service may have answered.
    turn.call(message, "Unregistering a shortcut from kglobalaccel");
}

std::vector<GlobalShortcutInfo> GlobalAccelClient::shortcutsAt(const std::string& path) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "allShortcutInfos";
    // The call goes to the component's own object rather than to globalAccelPath, so a path with
    // no object behind it comes back as an error and throws.
    const Message message =
        turn.newCall(globalAccelBusName, path.c_str(), "org.kde.kglobalaccel.Component", what);
    const Message reply = turn.call(message, "Reading the shortcuts of a kglobalaccel component");
    return readGlobalShortcuts(library, reply, what);
}

std::vector<GlobalShortcutInfo>
GlobalAccelClient::componentShortcuts(const std::string& component) {
    std::vector<GlobalShortcutInfo> shortcuts = shortcutsAt(componentPath(component));
    shortcuts.erase(std::remove_if(shortcuts.begin(), shortcuts.end(),
                                   [&](const GlobalShortcutInfo& shortcut) {
                                       return shortcut.component != component;
                                   }),
                    shortcuts.end());
    return shortcuts;
}

std::vector<std::string> GlobalAccelClient::componentNames(const std::string& passedOver) {
    std::vector<std::string> names;
    // Every component left costs one more call, each in a turn of its own, so other threads may
    // use the connection in between. A component that vanishes after the listing makes shortcutsAt
    // throw and ends the whole listing.
    for (const std::string& tail : components()) {
        // Not even read: another process may take such a component away meanwhile.
        // Anywhere in it: KDE puts a sandboxed application's id in front.
        if (tail.find(passedOver) != std::string::npos) {
            continue;
        }
        const std::vector<GlobalShortcutInfo> shortcuts = shortcutsAt("/component/" + tail);
        // A component without shortcuts holds nothing to free.
        if (!shortcuts.empty()) {
            // The unique name is taken from a shortcut because the path cannot be turned back into
            // it: "my_app_desktop" may stand for "my-app.desktop".
            names.push_back(shortcuts.front().component);
        }
    }
    return names;
}

void GlobalAccelClient::setForeignShortcut(const std::string& component, const std::string& action,
                                           const std::vector<int>& keys) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "setForeignShortcut";
    Message message = turn.newCall(globalAccelBusName, globalAccelPath, globalAccelInterface, what);
    Writer writer(library, message.get(), what);
    writer.strings(globalAccelActionId(component, action));
    // An empty list is sent as an empty array, which is how an action is left without keys.
    writer.int32s(keys);
    turn.call(message, "Setting a shortcut's keys in kglobalaccel");
}

std::vector<std::string> globalAccelActionId(const std::string& component,
                                             const std::string& action) {
    // kglobalaccel finds the action by the unique names alone and keeps the friendly names it
    // has (measured).
    return {component, action, component, action};
}

bool GlobalAccelClient::reconfigureKWin(std::chrono::milliseconds untilApplied) {
    // The turn lasts until the return, so other callers of this connection wait as long as this
    // does.
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    // Set before the first call, so the calls use up part of the wait: with 1000 ms given and 300
    // ms spent on them, 700 ms are left for the signal.
    const auto deadline = std::chrono::steady_clock::now() + untilApplied;
    // Declared before the slot and thus destroyed after it, so the match is gone before the record
    // its callback writes to.
    AwaitedRestart awaited{&library, {}, false};
    Slot listening;
    // The owner's unique name is learnt because signals carry that as their sender, and
    // noteCompositorRestart compares against it.
    if (untilApplied.count() > 0 && kwinComposites(turn)) {
        // Listening before the call: the restart cannot pass unheard.
        awaited.sender = turn.learnOwner(kwinBusName);
        const std::string rule = "type='signal',sender='" + awaited.sender + "',path='" +
                                 compositorPath + "',interface='" + compositingInterface +
                                 "',member='compositingToggled'";
        sd_bus_slot* slot = nullptr;
        check(library.add_match(turn.bus(), &slot, rule.c_str(), &noteCompositorRestart, &awaited),
              "Listening for KWin's compositor");
        listening.reset(slot);
    }
    const Message message = turn.newCall(kwinBusName, "/KWin", kwinBusName, "reconfigure");
    turn.call(message, "Asking KWin to read its settings again");
    if (!listening) {
        return false;
    }
    while (!awaited.restarted) {
        // A positive result means a message was handled and more may be queued, so the loop goes
        // round without waiting. Zero means nothing is left to do, and only then does it sleep
        // until the descriptor stirs or the time runs out. After a wait that timed out, process
        // gets one more go before the deadline ends the loop.
        int result = library.process(turn.bus(), nullptr);
        if (result == 0 && !awaited.restarted) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                return false;
            }
            result = library.wait(
                turn.bus(), std::chrono::duration_cast<std::chrono::microseconds>(left).count());
        }
        if (result < 0) {
            throw std::runtime_error(
                failure("The session bus went away while waiting for KWin", result));
        }
    }
    return true;
}

} // namespace korva::platform::Linux
