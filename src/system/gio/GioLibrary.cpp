#include "system/gio/GioLibrary.h"

#include "system/posix/LibrarySymbols.h"

#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

constexpr const char* libraryName = "libgio-2.0.so.0";

GioLibrary load() {
    // Never closed: GIO keeps threads and its settings backend until the process exits.
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error(std::string("[GSettings] Cannot load ") + libraryName + ": " +
                                 lastLoaderError());
    }
    GioLibrary library{};
#define KORVA_RESOLVE(field)                                                                       \
    resolveSymbol(handle, library.field, "g_" #field, std::string("[GSettings] ") + libraryName)
    KORVA_RESOLVE(settings_schema_source_get_default);
    KORVA_RESOLVE(settings_schema_source_lookup);
    KORVA_RESOLVE(settings_schema_source_list_schemas);
    KORVA_RESOLVE(settings_schema_list_keys);
    KORVA_RESOLVE(settings_schema_has_key);
    KORVA_RESOLVE(settings_schema_unref);
    KORVA_RESOLVE(settings_new_full);
    KORVA_RESOLVE(settings_get_value);
    KORVA_RESOLVE(settings_set_value);
    KORVA_RESOLVE(settings_sync);
    KORVA_RESOLVE(settings_backend_get_default);
    KORVA_RESOLVE(variant_get_type);
    KORVA_RESOLVE(variant_print);
    KORVA_RESOLVE(variant_parse);
    KORVA_RESOLVE(variant_unref);
    KORVA_RESOLVE(variant_new_string);
    KORVA_RESOLVE(variant_ref_sink);
    KORVA_RESOLVE(variant_is_of_type);
    KORVA_RESOLVE(main_context_new);
    KORVA_RESOLVE(main_context_push_thread_default);
    KORVA_RESOLVE(main_context_pop_thread_default);
    KORVA_RESOLVE(main_context_unref);
    KORVA_RESOLVE(main_context_iteration);
    KORVA_RESOLVE(type_name_from_instance);
    KORVA_RESOLVE(object_unref);
    KORVA_RESOLVE(error_free);
    KORVA_RESOLVE(free);
    KORVA_RESOLVE(strfreev);
    KORVA_RESOLVE(bus_get_sync);
    KORVA_RESOLVE(dbus_connection_set_exit_on_close);
    KORVA_RESOLVE(dbus_connection_is_closed);
#undef KORVA_RESOLVE
    return library;
}

} // namespace

const GioLibrary& GioLibrary::get() {
    // A failed load throws out of the initialisation, and the next call tries again.
    static const GioLibrary library = load();
    return library;
}

} // namespace korva::platform::Linux
