#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korva::platform::Linux {

struct GioLibrary;
struct GioMainContext;

// The desktop's GSettings read and written inside this process through GIO, loaded at run
// time. Values are GVariant text with type annotations, exactly as the gsettings tool prints
// them. A write is sent at once and the next read waits until the backend has committed every
// write before it (for dconf: until dconf-service answered them), so a read after writes shows
// what the store kept, and writes in a row cost one wait. Every call throws with a whole
// message where GSettings has nowhere to keep values (its memory or null backend), where a
// schema or key is not installed, a value does not parse as the key's type, or the key is not
// writable, or fewer file descriptors are free than GLib may need (where it cannot open one,
// GLib aborts the process or reads the defaults).
class InProcessGSettings {
public:
    // Throws where GIO cannot be loaded. With writesTogether, the writes made between two
    // reads reach the store as one change of each schema, at the next read: a desktop that
    // takes up each change on its own (grabbing all its keys anew) then does so once. Each
    // write is still checked at once.
    explicit InProcessGSettings(bool writesTogether = false);
    ~InProcessGSettings();

    // The schemas installed that need no path of their own, as "gsettings list-schemas".
    std::vector<std::string> schemas() const;
    // Those that need one, as "gsettings list-relocatable-schemas". The others take a schema
    // name as the gsettings tool does: "schema:/path/" for one of these.
    std::vector<std::string> relocatableSchemas() const;
    // Key to printed value for every key of schema.
    std::map<std::string, std::string> listing(const std::string& schema) const;
    std::string value(const std::string& schema, const std::string& key) const;
    void write(const std::string& schema, const std::string& key, const std::string& value) const;
    // Whether the user's store holds a value of its own for key, rather than the default.
    bool holdsUserValue(const std::string& schema, const std::string& key) const;
    // Takes that value away, as "gsettings reset": key reads as its default again.
    void reset(const std::string& schema, const std::string& key) const;

private:
    class Call;
    struct HeldWrites;

    const GioLibrary& gio;
    // GSettings queues its change notifications on the context it was created under: this
    // one, drained after each call, instead of the thread's default, which nobody runs here.
    std::shared_ptr<GioMainContext> context;
    // A context serves one thread at a time.
    mutable std::mutex mutex;
    // Under mutex: written since the last wait for the backend.
    mutable bool writesUncommitted = false;
    // Under mutex, with writesTogether: the schemas written to since the last read, each with
    // its writes held back.
    std::unique_ptr<HeldWrites> held;
    // Under mutex: the session bus was found gone, and that was said.
    mutable bool busGoneSaid = false;
};

} // namespace korva::platform::Linux
