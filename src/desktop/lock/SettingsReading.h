#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/lock/LockMessages.h"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korva::platform::Linux {

using Listing = std::map<std::string, std::string>;

// A read's failure, printed and thrown as the lock's.
template <typename Read> auto guarded(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception& error) {
        reportAndThrow(readFailure(error.what()));
    }
}

// The schemas installed and their listings, each read once, on its first use: one operation's
// view of the store.
class SettingsReading {
public:
    explicit SettingsReading(IDesktopShortcutSettingsController& settings) : settings(settings) {}

    const std::set<std::string>& installedSchemas();
    // Null for a schema that is not installed.
    const Listing* schema(const std::string& name);
    const Listing& listing(const std::string& name);
    // The instances of a relocatable schema in the folders below folder, as the store names
    // them.
    std::vector<std::string> relocatedSchemas(const std::string& schema, const std::string& folder);

    // The schema's listing, read anew.
    static Listing reread(IDesktopShortcutSettingsController& settings, const std::string& name);

private:
    IDesktopShortcutSettingsController& settings;
    std::optional<std::set<std::string>> installed;
    std::map<std::string, Listing> listings;
};

// A value read, or nothing for a key not there: the empty text.
std::string readOf(const Listing& listing, const std::string& key);

// The entries of a list as the store prints them; nothing for any other value.
std::optional<std::vector<std::string>> entriesOf(const std::string& value);
// The list of entries as the store takes it.
std::string listText(const std::vector<std::string>& entries);

} // namespace korva::platform::Linux
