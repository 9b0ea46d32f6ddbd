/*
 * Fills a table of function pointers from the systemd library at run time and shares that one
 * table with the whole process. The first call of get() runs load(), which opens the library and
 * looks up one symbol per field; later calls return the same table. The D-Bus code calls sd-bus
 * through these pointers rather than by linking to it.
 */
#include "system/dbus/SdBusLibrary.h"

#include "system/posix/LibrarySymbols.h"

#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

// The versioned name is the one installed for running programs; the bare libsystemd.so usually
// comes only with development files.
constexpr const char* libraryName = "libsystemd.so.0";

SdBusLibrary load() {
    // Never closed: the process may hold connections until it exits.
    void* handle = openLibrary(libraryName);
    if (handle == nullptr) {
        throw std::runtime_error(std::string("[DBus] Cannot load ") + libraryName +
                                 " (sd-bus of systemd): " + lastLoaderError());
    }
    SdBusLibrary library{};
    const LibrarySymbols resolve(handle, "sd_bus_", std::string("[DBus] ") + libraryName);
    // The prefix given above is joined to each short name, so "open_user" stands for
    // sd_bus_open_user. The name has to match the function in the field's decltype, or calls would
    // go through a pointer of the wrong type.
    resolve(library.open_user, "open_user");
    // The field is bus_new because new is a C++ keyword; the symbol is still sd_bus_new.
    resolve(library.bus_new, "new");
    resolve(library.set_fd, "set_fd");
    resolve(library.set_bus_client, "set_bus_client");
    resolve(library.negotiate_fds, "negotiate_fds");
    resolve(library.start, "start");
    resolve(library.flush_close_unref, "flush_close_unref");
    resolve(library.get_fd, "get_fd");
    resolve(library.is_open, "is_open");
    resolve(library.get_unique_name, "get_unique_name");
    resolve(library.process, "process");
    resolve(library.wait, "wait");
    resolve(library.flush, "flush");
    resolve(library.add_match, "add_match");
    resolve(library.slot_unref, "slot_unref");
    resolve(library.send, "send");
    resolve(library.add_filter, "add_filter");
    resolve(library.message_new_method_call, "message_new_method_call");
    resolve(library.message_ref, "message_ref");
    resolve(library.message_unref, "message_unref");
    resolve(library.message_seal, "message_seal");
    resolve(library.message_rewind, "message_rewind");
    resolve(library.message_copy, "message_copy");
    resolve(library.message_get_type, "message_get_type");
    resolve(library.message_get_reply_cookie, "message_get_reply_cookie");
    resolve(library.message_get_error, "message_get_error");
    resolve(library.message_get_destination, "message_get_destination");
    resolve(library.message_append_basic, "message_append_basic");
    resolve(library.message_open_container, "message_open_container");
    resolve(library.message_close_container, "message_close_container");
    resolve(library.message_read_basic, "message_read_basic");
    resolve(library.message_enter_container, "message_enter_container");
    resolve(library.message_exit_container, "message_exit_container");
    resolve(library.message_peek_type, "message_peek_type");
    resolve(library.message_skip, "message_skip");
    resolve(library.message_get_path, "message_get_path");
    resolve(library.message_get_interface, "message_get_interface");
    resolve(library.message_get_member, "message_get_member");
    resolve(library.message_get_sender, "message_get_sender");
    resolve(library.error_free, "error_free");
    return library;
}

} // namespace

// Threads that arrive during the first load wait for it to finish. The table holds only plain
// pointers and has no destructor to run, so the reference stays usable while other static objects
// are destroyed at exit.
const SdBusLibrary& SdBusLibrary::get() {
    // A failed load throws out of the initialisation, and the next call tries again.
    static const SdBusLibrary library = load();
    return library;
}

} // namespace korva::platform::Linux
