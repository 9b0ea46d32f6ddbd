#include "system/gio/GioLibrary.h"

#include "system/posix/LibrarySymbols.h"

#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

constexpr const char* libraryName = "libgio-2.0.so.0";

GioLibrary load() {
    // Never closed: GIO keeps threads and its settings backend until the process exits.
    void* handle = openLibrary(libraryName);
    if (handle == nullptr) {
        throw std::runtime_error(std::string("[GSettings] Cannot load ") + libraryName + ": " +
                                 lastLoaderError());
    }
    GioLibrary library{};
    const LibrarySymbols resolve(handle, "g_", std::string("[GSettings] ") + libraryName);
    resolve(library.settings_schema_source_get_default, "settings_schema_source_get_default");
    resolve(library.settings_schema_source_lookup, "settings_schema_source_lookup");
    resolve(library.settings_schema_source_list_schemas, "settings_schema_source_list_schemas");
    resolve(library.settings_schema_list_keys, "settings_schema_list_keys");
    resolve(library.settings_schema_has_key, "settings_schema_has_key");
    resolve(library.settings_schema_get_path, "settings_schema_get_path");
    resolve(library.settings_schema_unref, "settings_schema_unref");
    resolve(library.settings_new_full, "settings_new_full");
    resolve(library.settings_get_value, "settings_get_value");
    resolve(library.settings_set_value, "settings_set_value");
    resolve(library.settings_get_user_value, "settings_get_user_value");
    resolve(library.settings_reset, "settings_reset");
    resolve(library.settings_delay, "settings_delay");
    resolve(library.settings_apply, "settings_apply");
    resolve(library.settings_sync, "settings_sync");
    resolve(library.settings_backend_get_default, "settings_backend_get_default");
    resolve(library.variant_get_type, "variant_get_type");
    resolve(library.variant_print, "variant_print");
    resolve(library.variant_parse, "variant_parse");
    resolve(library.variant_unref, "variant_unref");
    resolve(library.variant_new_string, "variant_new_string");
    resolve(library.variant_ref_sink, "variant_ref_sink");
    resolve(library.variant_is_of_type, "variant_is_of_type");
    resolve(library.main_context_new, "main_context_new");
    resolve(library.main_context_push_thread_default, "main_context_push_thread_default");
    resolve(library.main_context_pop_thread_default, "main_context_pop_thread_default");
    resolve(library.main_context_unref, "main_context_unref");
    resolve(library.main_context_iteration, "main_context_iteration");
    resolve(library.type_name_from_instance, "type_name_from_instance");
    resolve(library.object_unref, "object_unref");
    resolve(library.error_free, "error_free");
    resolve(library.free, "free");
    resolve(library.strfreev, "strfreev");
    resolve(library.bus_get_sync, "bus_get_sync");
    resolve(library.dbus_connection_set_exit_on_close, "dbus_connection_set_exit_on_close");
    resolve(library.dbus_connection_is_closed, "dbus_connection_is_closed");
    return library;
}

} // namespace

const GioLibrary& GioLibrary::get() {
    // A failed load throws out of the initialisation, and the next call tries again.
    static const GioLibrary library = load();
    return library;
}

} // namespace korva::platform::Linux
