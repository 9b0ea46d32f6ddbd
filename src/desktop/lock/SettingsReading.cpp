#include "desktop/lock/SettingsReading.h"

#include "guardian/PrintedStringList.h"
#include "util/StringUtils.h"

#include <string_view>

namespace korva::platform::Linux {

const std::set<std::string>& SettingsReading::installedSchemas() {
    if (!installed) {
        const std::vector<std::string> names = guarded([&] { return settings.schemas(); });
        installed.emplace(names.begin(), names.end());
    }
    return *installed;
}

const Listing* SettingsReading::schema(const std::string& name) {
    if (installedSchemas().count(name) == 0) {
        return nullptr;
    }
    return &listing(name);
}

Listing SettingsReading::reread(IDesktopShortcutSettingsController& settings,
                                const std::string& name) {
    return guarded([&] { return settings.getKeyboardShortcutBindings(name); });
}

const Listing& SettingsReading::listing(const std::string& name) {
    auto found = listings.find(name);
    if (found == listings.end()) {
        found = listings.emplace(name, reread(settings, name)).first;
    }
    return found->second;
}

std::vector<std::string> SettingsReading::relocatedSchemas(const std::string& schema,
                                                           const std::string& folder) {
    return guarded([&] { return settings.relocatedSchemas(schema, folder); });
}

std::string readOf(const Listing& listing, const std::string& key) {
    const auto read = listing.find(key);
    return read == listing.end() ? std::string() : read->second;
}

std::optional<std::vector<std::string>> entriesOf(const std::string& value) {
    std::vector<std::string_view> views(value.size() / 2 + 1);
    size_t count = 0;
    if (!splitPrintedList(value, views.data(), views.size(), count)) {
        return std::nullopt;
    }
    return std::vector<std::string>(views.begin(), views.begin() + count);
}

std::string listText(const std::vector<std::string>& entries) {
    return "[" + StringUtils::join(entries, ", ", 0) + "]";
}

} // namespace korva::platform::Linux
