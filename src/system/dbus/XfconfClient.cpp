/*
 * Reads, writes and resets Xfce settings through method calls to the Xfconf service on the bus.
 * Each method takes a Turn on the shared connection, has xfconfCall start a message with the
 * channel and property, appends any further arguments, and sends it with Turn::call. Only
 * stringProperties reads the reply's contents.
 */
#include "system/dbus/XfconfClient.h"

#include "system/dbus/DBusMessages.h"

#include <cstring>

namespace korva::platform::Linux {

namespace {

using dbus::check;
using dbus::checkRead;
using dbus::Writer;
using Message = DBusConnection::Message;
using Turn = DBusConnection::Turn;

constexpr const char* xfconfName = "org.xfce.Xfconf";
constexpr const char* xfconfPath = "/org/xfce/Xfconf";
constexpr const char* xfconfInterface = "org.xfce.Xfconf";

} // namespace

namespace {

// A call of org.xfce.Xfconf whose first arguments are a channel and a property.
Message xfconfCall(Turn& turn, const char* member, const std::string& channel,
                   const std::string& property) {
    // Arguments go into the message in the order they are appended, so callers add theirs after
    // these two: a variant for SetProperty, a boolean for ResetProperty, none for
    // GetAllProperties.
    Message message = turn.newCall(xfconfName, xfconfPath, xfconfInterface, member);
    Writer writer(turn.library(), message.get(), member);
    writer.string(channel);
    writer.string(property);
    return message;
}

} // namespace

std::map<std::string, std::string> XfconfClient::stringProperties(const std::string& channel,
                                                                  const std::string& base) {
    // Declared before the messages, the turn is destroyed after them, so they are released while
    // it is still held.
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "GetAllProperties";
    const Message message = xfconfCall(turn, what, channel, base);
    const Message reply = turn.call(message, "Reading the Xfce settings");
    std::map<std::string, std::string> properties;
    checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "{sv}"), what);
    // Entering gives 0 once the array has no entry left, so an empty array yields an empty map.
    while (library.message_enter_container(reply.get(), SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* property = nullptr;
        checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &property), what);
        char type = 0;
        const char* contents = nullptr;
        checkRead(library.message_peek_type(reply.get(), &type, &contents), what);
        // For a variant, contents is the signature of the value inside. A string property has "s"
        // and is kept; an integer ("i") or an array ("as") goes to the else branch and is left out
        // of the map.
        if (type == SD_BUS_TYPE_VARIANT && contents != nullptr && std::strcmp(contents, "s") == 0) {
            const char* value = nullptr;
            checkRead(library.message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, "s"), what);
            checkRead(library.message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &value), what);
            checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
            // Both pointers refer to memory of the reply, so the map takes its own copies before
            // the reply is released.
            properties.emplace(property, value);
        } else {
            // The value must be consumed even when unwanted: sd-bus refuses to leave a container
            // that has unread contents.
            checkRead(library.message_skip(reply.get(), "v") >= 0 ? 1 : 0, what);
        }
        checkRead(library.message_exit_container(reply.get()) >= 0 ? 1 : 0, what);
    }
    return properties;
}

void XfconfClient::setString(const std::string& channel, const std::string& property,
                             const std::string& value) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "SetProperty";
    const Message message = xfconfCall(turn, what, channel, property);
    Writer writer(library, message.get(), what);
    // SetProperty takes its value as a variant, so the string is wrapped in one, which has to be
    // closed before the message is sent.
    writer.open(SD_BUS_TYPE_VARIANT, "s");
    writer.string(value);
    writer.close();
    turn.call(message, "Writing an Xfce setting");
}

void XfconfClient::removeProperty(const std::string& channel, const std::string& property) {
    Turn turn(connection);
    const SdBusLibrary& library = turn.library();
    const char* what = "ResetProperty";
    const Message message = xfconfCall(turn, what, channel, property);
    // sd-bus reads a boolean argument through a pointer to int, so a C++ bool would be too small
    // here. With 0, only the named property is reset: properties beneath it, such as /a/b/c under
    // /a/b, stay.
    const int recursive = 0;
    check(library.message_append_basic(message.get(), SD_BUS_TYPE_BOOLEAN, &recursive), what);
    turn.call(message, "Removing an Xfce setting");
}

} // namespace korva::platform::Linux
