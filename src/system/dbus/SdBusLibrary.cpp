#include "system/dbus/SdBusLibrary.h"

#include "system/posix/LibrarySymbols.h"

#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

constexpr const char* libraryName = "libsystemd.so.0";

SdBusLibrary load() {
    // Never closed: the process may hold connections until it exits.
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error(std::string("[DBus] Cannot load ") + libraryName +
                                 " (sd-bus of systemd): " + lastLoaderError());
    }
    SdBusLibrary library{};
#define KORVA_RESOLVE(field)                                                                       \
    resolveSymbol(handle, library.field, "sd_bus_" #field, std::string("[DBus] ") + libraryName)
    KORVA_RESOLVE(open_user);
    KORVA_RESOLVE(flush_close_unref);
    KORVA_RESOLVE(get_fd);
    KORVA_RESOLVE(is_open);
    KORVA_RESOLVE(get_unique_name);
    KORVA_RESOLVE(process);
    KORVA_RESOLVE(wait);
    KORVA_RESOLVE(flush);
    KORVA_RESOLVE(add_match);
    KORVA_RESOLVE(slot_unref);
    KORVA_RESOLVE(send);
    KORVA_RESOLVE(add_filter);
    KORVA_RESOLVE(message_new_method_call);
    KORVA_RESOLVE(message_ref);
    KORVA_RESOLVE(message_unref);
    KORVA_RESOLVE(message_seal);
    KORVA_RESOLVE(message_rewind);
    KORVA_RESOLVE(message_copy);
    KORVA_RESOLVE(message_get_type);
    KORVA_RESOLVE(message_get_reply_cookie);
    KORVA_RESOLVE(message_get_error);
    KORVA_RESOLVE(message_get_destination);
    KORVA_RESOLVE(message_append_basic);
    KORVA_RESOLVE(message_open_container);
    KORVA_RESOLVE(message_close_container);
    KORVA_RESOLVE(message_read_basic);
    KORVA_RESOLVE(message_enter_container);
    KORVA_RESOLVE(message_exit_container);
    KORVA_RESOLVE(message_peek_type);
    KORVA_RESOLVE(message_skip);
    KORVA_RESOLVE(message_get_path);
    KORVA_RESOLVE(message_get_interface);
    KORVA_RESOLVE(message_get_member);
    KORVA_RESOLVE(message_get_sender);
    KORVA_RESOLVE(error_free);
#undef KORVA_RESOLVE
    return library;
}

} // namespace

const SdBusLibrary& SdBusLibrary::get() {
    // A failed load throws out of the initialisation, and the next call tries again.
    static const SdBusLibrary library = load();
    return library;
}

} // namespace korva::platform::Linux
