/*
 * Turns sd-bus's negative errno results into exceptions and packs arguments into a call. A client
 * makes a message with Turn::newCall, wraps it in a Writer, appends the arguments in the order of
 * the method's signature and then sends it with Turn::call; check guards that half, checkRead the
 * reading of the reply. A Writer borrows the library, the message and the text of what, so all
 * three must outlive it.
 */
#pragma once

// What the connection and the clients of the services share to build and read messages.

#include "system/dbus/SdBusLibrary.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korva::platform::Linux::dbus {

inline std::string failure(const std::string& what, int result) {
    return "[DBus] " + what + ": " + std::strerror(-result);
}

inline std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

// A match or filter of this connection, dropped with its owner.
struct SlotDeleter {
    void operator()(sd_bus_slot* slot) const { SdBusLibrary::get().slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotDeleter>;

inline void check(int result, const char* what) {
    if (result < 0) {
        throw std::runtime_error(std::string("[DBus] Cannot build the call ") + what + ": " +
                                 std::strerror(-result));
    }
}

// Zero is refused like a negative result, since sd-bus returns 0 where a container has no further
// element. Steps that may succeed with 0, such as leaving a container, are mapped to 1 or 0 by the
// callers before they get here.
inline void checkRead(int result, const char* what) {
    if (result <= 0) {
        throw std::runtime_error(std::string("[DBus] The reply to ") + what +
                                 " does not read as expected");
    }
}

// Appends to one message; every failure throws with the name of the call.
class Writer {
public:
    Writer(const SdBusLibrary& library, sd_bus_message* message, const char* what)
        : library(library), message(message), what(what) {}

    void string(const std::string& text) {
        check(library.message_append_basic(message, SD_BUS_TYPE_STRING, text.c_str()), what);
    }
    void objectPath(const std::string& path) {
        check(library.message_append_basic(message, SD_BUS_TYPE_OBJECT_PATH, path.c_str()), what);
    }
    void open(char type, const char* contents) {
        check(library.message_open_container(message, type, contents), what);
    }
    void close() { check(library.message_close_container(message), what); }
    void strings(const std::vector<std::string>& texts) {
        // An empty list still writes a well-formed empty array.
        open(SD_BUS_TYPE_ARRAY, "s");
        for (const std::string& text : texts) {
            string(text);
        }
        close();
    }
    void int32s(const std::vector<int>& numbers) {
        open(SD_BUS_TYPE_ARRAY, "i");
        for (int number : numbers) {
            check(library.message_append_basic(message, SD_BUS_TYPE_INT32, &number), what);
        }
        close();
    }

    // One {sv} entry whose value is a string.
    void stringEntry(const char* key, const std::string& value) {
        // Containers close innermost first: the first close ends the variant, the second the
        // entry. The caller must have an a{sv} array open.
        open(SD_BUS_TYPE_DICT_ENTRY, "sv");
        string(key);
        open(SD_BUS_TYPE_VARIANT, "s");
        string(value);
        close();
        close();
    }

private:
    const SdBusLibrary& library;
    sd_bus_message* message;
    const char* what;
};

} // namespace korva::platform::Linux::dbus
