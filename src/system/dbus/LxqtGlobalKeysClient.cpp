/*
 * Lists the global shortcuts of LXQt's key daemon, and switches one or gives it another key text.
 * Each method holds one Turn from building the call to reading the last of its reply, as the
 * strings it reads belong to that reply. The two changing methods look up nothing first: they send
 * the id, as found in the keys of the map from actions(), and judge by the daemon's answer whether
 * the change took.
 */
#include "system/dbus/LxqtGlobalKeysClient.h"

#include "system/dbus/DBusMessages.h"

#include <stdexcept>

namespace korva::platform::Linux {

namespace {

using dbus::check;
using dbus::checkRead;
using dbus::orEmpty;
using Message = DBusConnection::Message;
using Turn = DBusConnection::Turn;

constexpr const char* daemonPath = "/daemon";
constexpr const char* daemonInterface = "org.lxqt.global_key_shortcuts.daemon";

} // namespace

std::map<std::uint64_t, LxqtAction> LxqtGlobalKeysClient::actions() {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "getAllActions";
    const Message message = turn.newCall(lxqtGlobalKeysName, daemonPath, daemonInterface, what);
    const Message reply = turn.call(message, "Reading LXQt's global shortcuts");
    std::map<std::uint64_t, LxqtAction> actions;
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "{t(ssbss)}"), what);
    // Each entry is an id and a struct of five fields, read strictly in signature order; the end
    // of the array gives 0 and stops the loop. An empty array gives an empty map.
    while (library.message_enter_container(reply.get(), SD_BUS_TYPE_DICT_ENTRY, "t(ssbss)") > 0) {
        std::uint64_t id = 0;
        const char* shortcut = nullptr;
        const char* description = nullptr;
        // An int, because that is what sd-bus writes for a D-Bus boolean.
        int enabled = 0;
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_UINT64, &id), what);
        checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_STRUCT, "ssbss"), what);
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &shortcut), what);
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &description), what);
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &enabled), what);
        // The struct's last two strings are passed over unread; the two exits after it leave the
        // struct and then the entry, without which the next entry could not be entered.
        checkRead(library.message_skip(reply.get(), "ss") >= 0 ? 1 : 0, what);
        checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
        checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
        actions[id] = {orEmpty(shortcut), orEmpty(description), enabled != 0};
    }
    return actions;
}

void LxqtGlobalKeysClient::enable(std::uint64_t id, bool enabled) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "enableAction";
    const Message message = turn.newCall(lxqtGlobalKeysName, daemonPath, daemonInterface, what);
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_UINT64, &id), what);
    // sd-bus reads an int through the pointer for a boolean, so the bool is widened first.
    const int value = enabled ? 1 : 0;
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_BOOLEAN, &value), what);
    const Message reply = turn.call(message, "Switching an LXQt global shortcut");
    int done = 0;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_BOOLEAN, &done), what);
    // The call itself succeeds for an unknown id too; the refusal shows only in this boolean.
    if (done == 0) {
        throw std::runtime_error("[DBus] LXQt's global key daemon has no action " +
                                 std::to_string(id));
    }
}

void LxqtGlobalKeysClient::changeShortcut(std::uint64_t id, const std::string& shortcut) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "changeShortcut";
    const Message message = turn.newCall(lxqtGlobalKeysName, daemonPath, daemonInterface, what);
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_UINT64, &id), what);
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_STRING, shortcut.c_str()), what);
    const Message reply = turn.call(message, "Changing an LXQt global shortcut");
    const char* used = nullptr;
    checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &used), what);
    // The daemon answers with the shortcut it now uses, and the comparison is by text. The caller
    // therefore has to use the daemon's own spelling: asking for "Ctrl+Alt+T" and getting
    // "Control+Alt+T" back would throw.
    if (orEmpty(used) != shortcut) {
        throw std::runtime_error("[DBus] LXQt's global key daemon did not take " + shortcut);
    }
}

} // namespace korva::platform::Linux
