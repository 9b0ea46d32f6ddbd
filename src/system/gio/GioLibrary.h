#pragma once

#include <cstddef>

namespace korva::platform::Linux {

// GIO's and GLib's types as the settings store sees them: opaque, except for GError, whose
// layout is GLib's stable ABI. Declared here so that building needs no GLib headers.
struct GioSettings;
struct GioSettingsSchema;
struct GioSettingsSchemaSource;
struct GioVariant;
struct GioVariantType;
struct GioMainContext;
struct GioDBusConnection;
struct GioError {
    unsigned int domain;
    int code;
    char* message;
};

// The functions of GSettings (libgio-2.0.so.0, with the GObject and GLib it links) that the
// in-process settings store calls, looked up when a desktop that keeps its settings in
// GSettings is chosen: the module links only what the X11 path needs.
struct GioLibrary {
    GioSettingsSchemaSource* (*settings_schema_source_get_default)();
    GioSettingsSchema* (*settings_schema_source_lookup)(GioSettingsSchemaSource*, const char*,
                                                        int recursive);
    void (*settings_schema_source_list_schemas)(GioSettingsSchemaSource*, int recursive,
                                                char*** nonRelocatable, char*** relocatable);
    char** (*settings_schema_list_keys)(GioSettingsSchema*);
    int (*settings_schema_has_key)(GioSettingsSchema*, const char*);
    const char* (*settings_schema_get_path)(GioSettingsSchema*);
    void (*settings_schema_unref)(GioSettingsSchema*);
    GioSettings* (*settings_new_full)(GioSettingsSchema*, void* backend, const char* path);
    GioVariant* (*settings_get_value)(GioSettings*, const char*);
    int (*settings_set_value)(GioSettings*, const char*, GioVariant*);
    GioVariant* (*settings_get_user_value)(GioSettings*, const char*);
    void (*settings_reset)(GioSettings*, const char*);
    void (*settings_delay)(GioSettings*);
    void (*settings_apply)(GioSettings*);
    void (*settings_sync)();
    void* (*settings_backend_get_default)();
    const GioVariantType* (*variant_get_type)(GioVariant*);
    char* (*variant_print)(GioVariant*, int typeAnnotate);
    GioVariant* (*variant_parse)(const GioVariantType*, const char* text, const char* limit,
                                 const char** endptr, GioError** error);
    void (*variant_unref)(GioVariant*);
    GioVariant* (*variant_new_string)(const char*);
    GioVariant* (*variant_ref_sink)(GioVariant*);
    int (*variant_is_of_type)(GioVariant*, const GioVariantType*);
    GioMainContext* (*main_context_new)();
    void (*main_context_push_thread_default)(GioMainContext*);
    void (*main_context_pop_thread_default)(GioMainContext*);
    void (*main_context_unref)(GioMainContext*);
    int (*main_context_iteration)(GioMainContext*, int mayBlock);
    const char* (*type_name_from_instance)(void* instance);
    void (*object_unref)(void*);
    void (*error_free)(GioError*);
    void (*free)(void*);
    void (*strfreev)(char**);
    GioDBusConnection* (*bus_get_sync)(int busType, void* cancellable, GioError** error);
    void (*dbus_connection_set_exit_on_close)(GioDBusConnection*, int exitOnClose);
    int (*dbus_connection_is_closed)(GioDBusConnection*);

    // Loads the library once per process; throws, naming it and why, where it cannot.
    static const GioLibrary& get();
};

} // namespace korva::platform::Linux
