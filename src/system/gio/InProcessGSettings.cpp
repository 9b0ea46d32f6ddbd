#include "system/gio/InProcessGSettings.h"

#include "system/gio/GioLibrary.h"
#include "system/gio/SchemaName.h"
#include "system/posix/FileDescriptor.h"
#include "util/Diagnostics.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace korva::platform::Linux {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("GSettings => " + what);
}

template <typename T> using Owned = std::unique_ptr<T, std::function<void(T*)>>;

// Strings GLib allocated, freed by GLib.
std::string taken(const GioLibrary& gio, char* text) {
    const Owned<char> owned(text, [&](char* t) { gio.free(t); });
    return text != nullptr ? std::string(text) : std::string();
}

std::vector<std::string> takenList(const GioLibrary& gio, char** list) {
    const Owned<char*> owned(list, [&](char** l) { gio.strfreev(l); });
    std::vector<std::string> names;
    for (char** name = list; name != nullptr && *name != nullptr; ++name) {
        names.emplace_back(*name);
    }
    return names;
}

// One schema's settings, opened under context.
class OpenSettings {
public:
    // name as the gsettings tool takes it: a relocatable schema with its path after a colon.
    OpenSettings(const GioLibrary& gio, GioMainContext* context, const std::string& name)
        : gio(gio),
          schema(gio.settings_schema_source_lookup(gio.settings_schema_source_get_default(),
                                                   splitSchemaName(name).first.c_str(), 1),
                 [&gio](GioSettingsSchema* s) { gio.settings_schema_unref(s); }),
          settings(nullptr, [&gio](GioSettings* s) { gio.object_unref(s); }) {
        const std::string path = splitSchemaName(name).second;
        if (!schema) {
            fail("No such schema: " + name);
        }
        // GSettings aborts the process for a relocatable schema without a path, or a path
        // that does not begin and end with a slash.
        const char* ownPath = gio.settings_schema_get_path(schema.get());
        const bool pathFits = path.empty() ? ownPath != nullptr
                                           : ownPath == nullptr && path.front() == '/' &&
                                                 path.back() == '/' && path.find("//") == path.npos;
        if (!pathFits) {
            fail("No such schema: " + name);
        }
        gio.main_context_push_thread_default(context);
        settings.reset(
            gio.settings_new_full(schema.get(), nullptr, path.empty() ? nullptr : path.c_str()));
        gio.main_context_pop_thread_default(context);
    }

    // Throws for a key the schema does not have: GSettings would abort the process.
    void requireKey(const std::string& key) const {
        if (!gio.settings_schema_has_key(schema.get(), key.c_str())) {
            fail("No such key: " + key);
        }
    }

    std::vector<std::string> keys() const {
        return takenList(gio, gio.settings_schema_list_keys(schema.get()));
    }

    Owned<GioVariant> value(const std::string& key) const {
        return {gio.settings_get_value(settings.get(), key.c_str()),
                [this](GioVariant* v) { gio.variant_unref(v); }};
    }

    std::string printed(const std::string& key) const {
        return taken(gio, gio.variant_print(value(key).get(), 1));
    }

    GioSettings* get() const { return settings.get(); }

private:
    const GioLibrary& gio;
    Owned<GioSettingsSchema> schema;
    Owned<GioSettings> settings;
};

// GVariant's type string of a string, which GLib's G_VARIANT_TYPE_STRING casts the same way.
const GioVariantType* const stringType = reinterpret_cast<const GioVariantType*>("s");

// text as a value of current's type (for setting, named in the error), taken as gsettings takes it:
// text that does not parse for a string key, and does not begin with a quote, is the string itself.
Owned<GioVariant> parse(const GioLibrary& gio, GioVariant* current, const std::string& text,
                        const std::string& setting) {
    const auto unref = [&gio](GioVariant* v) { gio.variant_unref(v); };
    GioError* error = nullptr;
    Owned<GioVariant> parsed(
        gio.variant_parse(gio.variant_get_type(current), text.c_str(), nullptr, nullptr, &error),
        unref);
    if (parsed) {
        return parsed;
    }
    const Owned<GioError> owned(error, [&gio](GioError* e) { gio.error_free(e); });
    if (gio.variant_is_of_type(current, stringType) &&
        (text.empty() || (text[0] != '\'' && text[0] != '"'))) {
        return {gio.variant_ref_sink(gio.variant_new_string(text.c_str())), unref};
    }
    fail("Cannot parse " + text + " for " + setting + ": " +
         (error != nullptr ? error->message : "unknown error"));
}

// Enough for dconf's first connection (its bus socket and the wake-ups of its threads) and
// for reopening its files.
constexpr int descriptorsNeeded = 16;

void requireDescriptors() {
    std::vector<FileDescriptor> held;
    for (int i = 0; i < descriptorsNeeded; ++i) {
        held.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!held.back().isOpen()) {
            fail(std::string("No file descriptor left for GSettings: ") + std::strerror(errno));
        }
    }
}

// GSettings falls back to a backend that keeps values in memory, or nowhere, when it finds no
// dconf: a write would read back in this process and be gone for every other.
void requireStore(const GioLibrary& gio) {
    const Owned<void> backend(gio.settings_backend_get_default(),
                              [&gio](void* b) { gio.object_unref(b); });
    const std::string_view type = gio.type_name_from_instance(backend.get());
    if (type == "GMemorySettingsBackend" || type == "GNullSettingsBackend") {
        fail("No settings store: GSettings uses " + std::string(type) +
             ", which keeps nothing for other processes (is dconf installed and reachable?)");
    }
}

constexpr int sessionBus = 2; // G_BUS_TYPE_SESSION

// dconf's client talks to its service over GLib's shared session connection, which by default
// sends this process SIGTERM when the bus closes (a logout, the bus restarted): the host
// application would die of it. The shared connection is taken here, before GSettings may make
// it, and told not to; GLib makes a new one after a close, so each call does it again. Null
// where there is no bus; the caller holds the reference for the call.
Owned<GioDBusConnection> sessionConnectionThatStays(const GioLibrary& gio) {
    GioError* error = nullptr;
    Owned<GioDBusConnection> connection(gio.bus_get_sync(sessionBus, nullptr, &error),
                                        [&gio](GioDBusConnection* c) { gio.object_unref(c); });
    if (error != nullptr) {
        gio.error_free(error);
    }
    if (connection) {
        gio.dbus_connection_set_exit_on_close(connection.get(), 0);
    }
    return connection;
}

} // namespace

// One GSettings object of each schema written to, in delayed mode: its writes wait there until
// applied together.
struct InProcessGSettings::HeldWrites {
    std::map<std::string, OpenSettings> schemas;
};

// One call into GSettings: alone, with descriptors at hand and a store that keeps values; a
// read first waits for the writes before it. What GSettings queued meanwhile is dispatched
// when the call ends.
class InProcessGSettings::Call {
public:
    enum Kind { read, write };

    Call(const InProcessGSettings& store, Kind kind) : store(store), guard(store.mutex) {
        requireDescriptors();
        // After the check: GLib aborts where it finds no descriptor for a connection.
        bus = sessionConnectionThatStays(store.gio);
        sayWhenTheBusIsGone();
        requireStore(store.gio);
        if (kind == read && store.held && !store.held->schemas.empty()) {
            store.gio.main_context_push_thread_default(store.context.get());
            for (const auto& [name, settings] : store.held->schemas) {
                store.gio.settings_apply(settings.get());
            }
            store.gio.main_context_pop_thread_default(store.context.get());
            store.held->schemas.clear();
            store.writesUncommitted = true;
        }
        if (kind == read && store.writesUncommitted) {
            store.gio.settings_sync();
            store.writesUncommitted = false;
        }
    }
    ~Call() {
        while (store.gio.main_context_iteration(store.context.get(), 0)) {
        }
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    OpenSettings open(const std::string& schema) const {
        return OpenSettings(store.gio, store.context.get(), schema);
    }

    // The schema's settings a write goes to: opened into opened, or with writesTogether those
    // that hold the schema's writes back.
    const OpenSettings& forWriting(const std::string& schema,
                                   std::optional<OpenSettings>& opened) const {
        if (!store.held) {
            return opened.emplace(open(schema));
        }
        auto found = store.held->schemas.find(schema);
        if (found == store.held->schemas.end()) {
            found = store.held->schemas.emplace(schema, open(schema)).first;
            store.gio.main_context_push_thread_default(store.context.get());
            store.gio.settings_delay(found->second.get());
            store.gio.main_context_pop_thread_default(store.context.get());
        }
        return found->second;
    }

private:
    // Once for each loss: the store writes nowhere until a bus is back.
    void sayWhenTheBusIsGone() {
        const bool gone = !bus || store.gio.dbus_connection_is_closed(bus.get());
        if (gone && !store.busGoneSaid) {
            writeDiagnosticLine("GSettings => The session bus is gone: the desktop's settings "
                                "cannot be written until it is back");
        }
        store.busGoneSaid = gone;
    }

    const InProcessGSettings& store;
    std::lock_guard<std::mutex> guard;
    Owned<GioDBusConnection> bus;
};

InProcessGSettings::InProcessGSettings(bool writesTogether)
    : gio(GioLibrary::get()),
      context(gio.main_context_new(), [this](GioMainContext* c) { gio.main_context_unref(c); }),
      held(writesTogether ? std::make_unique<HeldWrites>() : nullptr) {}

// Writes still held back reach the store.
InProcessGSettings::~InProcessGSettings() {
    if (held && !held->schemas.empty()) {
        const Call call(*this, Call::read);
    }
}

std::vector<std::string> InProcessGSettings::schemas() const {
    const Call call(*this, Call::read);
    char** nonRelocatable = nullptr;
    char** relocatable = nullptr;
    gio.settings_schema_source_list_schemas(gio.settings_schema_source_get_default(), 1,
                                            &nonRelocatable, &relocatable);
    takenList(gio, relocatable);
    return takenList(gio, nonRelocatable);
}

std::vector<std::string> InProcessGSettings::relocatableSchemas() const {
    const Call call(*this, Call::read);
    char** nonRelocatable = nullptr;
    char** relocatable = nullptr;
    gio.settings_schema_source_list_schemas(gio.settings_schema_source_get_default(), 1,
                                            &nonRelocatable, &relocatable);
    takenList(gio, nonRelocatable);
    return takenList(gio, relocatable);
}

std::map<std::string, std::string> InProcessGSettings::listing(const std::string& schema) const {
    const Call call(*this, Call::read);
    const OpenSettings settings = call.open(schema);
    std::map<std::string, std::string> values;
    for (const std::string& key : settings.keys()) {
        values[key] = settings.printed(key);
    }
    return values;
}

std::string InProcessGSettings::value(const std::string& schema, const std::string& key) const {
    const Call call(*this, Call::read);
    const OpenSettings settings = call.open(schema);
    settings.requireKey(key);
    return settings.printed(key);
}

void InProcessGSettings::write(const std::string& schema, const std::string& key,
                               const std::string& value) const {
    const Call call(*this, Call::write);
    std::optional<OpenSettings> opened;
    const OpenSettings& settings = call.forWriting(schema, opened);
    settings.requireKey(key);
    const Owned<GioVariant> parsed =
        parse(gio, settings.value(key).get(), value, schema + " " + key);
    if (!gio.settings_set_value(settings.get(), key.c_str(), parsed.get())) {
        fail("Key is not writable: " + schema + " " + key);
    }
    writesUncommitted = true;
}

bool InProcessGSettings::holdsUserValue(const std::string& schema, const std::string& key) const {
    const Call call(*this, Call::read);
    const OpenSettings settings = call.open(schema);
    settings.requireKey(key);
    const Owned<GioVariant> own(gio.settings_get_user_value(settings.get(), key.c_str()),
                                [this](GioVariant* v) { gio.variant_unref(v); });
    return own != nullptr;
}

void InProcessGSettings::reset(const std::string& schema, const std::string& key) const {
    const Call call(*this, Call::write);
    std::optional<OpenSettings> opened;
    const OpenSettings& settings = call.forWriting(schema, opened);
    settings.requireKey(key);
    gio.settings_reset(settings.get(), key.c_str());
    writesUncommitted = true;
}

} // namespace korva::platform::Linux
