#include "desktop/lock/CheckedWrites.h"

#include "desktop/lock/LockMessages.h"
#include "desktop/lock/SettingsReading.h"
#include "guardian/SettingRestore.h"

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// Whether the setting, as read, holds what value wrote: the same text, or for a list the same
// entries however the store prints them.
bool holds(const GuardedSetting& setting, const std::string& read, const std::string& value) {
    if (!setting.isList) {
        return read == value;
    }
    const auto readEntries = entriesOf(read);
    return readEntries && readEntries == entriesOf(value);
}

} // namespace

void checkKept(IDesktopShortcutSettingsController& settings, const Written& written,
               const NotKeptMessage& failure) {
    std::map<std::string, Listing> reread;
    for (const auto& [record, value] : written) {
        if (reread.count(record->schema) == 0) {
            reread.emplace(record->schema, SettingsReading::reread(settings, record->schema));
        }
        const std::string readValue = readOf(reread.at(record->schema), record->key);
        if (!holds(*record, readValue, value)) {
            reportAndThrow(failure(*record, value, readValue));
        }
    }
}

std::vector<const GuardedSetting*> restoreSettings(const std::vector<GuardedSetting>& records,
                                                   IDesktopShortcutSettingsController& settings,
                                                   const SettingsStoreLock& store) {
    SettingsReading reading(settings);
    Written written;
    std::vector<const GuardedSetting*> left;
    std::optional<std::string> firstFailure;
    std::set<std::string> failedSchemas;
    for (const GuardedSetting& record : records) {
        // A service that is gone has its settings in its file alone.
        if (failedSchemas.count(record.schema) != 0 ||
            (!record.savedLocked.empty() && settings.restoreSavedWhileGone(record))) {
            continue;
        }
        try {
            const std::string current = readOf(reading.listing(record.schema), record.key);
            RestoreScratch scratch;
            scratch.fit({record}, current.size());
            const SettingRestore rule(record);
            const bool reset = rule.resetsFrom(current, scratch);
            const std::optional<std::string_view> value = rule.valueFor(current, scratch);
            if (!value) {
                left.push_back(&record);
                continue;
            }
            // A reset reads as the value before, the default then.
            const std::string text(*value);
            try {
                if (reset) {
                    settings.resetKeyboardShortcutBinding(record.schema, record.key,
                                                          store.descriptor());
                } else {
                    settings.setKeyboardShortcutBinding(record.schema, record.key, text,
                                                        store.descriptor());
                }
            } catch (const std::exception& error) {
                reportAndThrow(enableFailure(record, text, error.what()));
            }
            written.emplace_back(&record, text);
        } catch (const std::exception& error) {
            failedSchemas.insert(record.schema);
            firstFailure = firstFailure.value_or(error.what());
        }
    }
    try {
        checkKept(
            settings, written,
            [](const GuardedSetting& record, const std::string& value, const std::string& read) {
                return enableFailure(record, value, notKept(read).c_str());
            });
    } catch (const std::exception&) {
        if (!firstFailure) {
            throw;
        }
    }
    if (firstFailure) {
        throw std::runtime_error(*firstFailure);
    }
    return left;
}

} // namespace korva::platform::Linux
