#include "desktop/ShortcutLock.h"

#include "desktop/gsettings/GVariantStringList.h"
#include "desktop/gsettings/GtkAccelerator.h"
#include "desktop/kde/QtKeyCodes.h"
#include "desktop/openbox/OpenboxKey.h"
#include "guardian/PrintedStringList.h"
#include "guardian/SettingRestore.h"
#include "guardian/SettingsStoreLock.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace korva::platform::Linux {

namespace {

using Listing = std::map<std::string, std::string>;
using Change = ShortcutLock::Change;

[[noreturn]] void reportAndThrow(const std::string& message) {
    writeDiagnosticLine(message);
    throw std::runtime_error(message);
}

std::string readFailure(const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to read Gnome keyboard shortcuts. Error: " << what;
    return message.str();
}

std::string disableFailure(const GuardedSetting& setting, const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to disable keyboard shortcut: " << setting.schema << " "
            << setting.key << " . Error:" << what;
    return message.str();
}

std::string enableFailure(const GuardedSetting& setting, const std::string& value,
                          const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to set keyboard shortcut: " << setting.schema << " "
            << setting.key << " " << value << " . Error: " << what;
    return message.str();
}

std::string notKept(const std::string& read) {
    return "the store did not keep the write: it reads " + (read.empty() ? "nothing" : read);
}

// A read's failure, printed and thrown as the lock's.
template <typename Read> auto guarded(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception& error) {
        reportAndThrow(readFailure(error.what()));
    }
}

// The schemas installed and their listings, each read once, on its first use, per operation.
class Reading {
public:
    explicit Reading(IDesktopShortcutSettingsController& settings) : settings(settings) {}

    const std::set<std::string>& installedSchemas() {
        if (!installed) {
            const std::vector<std::string> names = guarded([&] { return settings.schemas(); });
            installed.emplace(names.begin(), names.end());
        }
        return *installed;
    }

    // Null for a schema that is not installed.
    const Listing* schema(const std::string& name) {
        if (installedSchemas().count(name) == 0) {
            return nullptr;
        }
        return &listing(name);
    }

    // The schema's listing, read anew.
    static Listing reread(IDesktopShortcutSettingsController& settings, const std::string& name) {
        return guarded([&] { return settings.getKeyboardShortcutBindings(name); });
    }

    const Listing& listing(const std::string& name) {
        auto found = listings.find(name);
        if (found == listings.end()) {
            found = listings.emplace(name, reread(settings, name)).first;
        }
        return found->second;
    }

private:
    IDesktopShortcutSettingsController& settings;
    std::optional<std::set<std::string>> installed;
    std::map<std::string, Listing> listings;
};

// The entries of a list as the store prints them; nothing for any other value.
std::optional<std::vector<std::string>> entriesOf(const std::string& value) {
    std::vector<std::string_view> views(value.size() / 2 + 1);
    size_t count = 0;
    if (!splitPrintedList(value, views.data(), views.size(), count)) {
        return std::nullopt;
    }
    return std::vector<std::string>(views.begin(), views.begin() + count);
}

std::string listText(const std::vector<std::string>& entries) {
    std::string text = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        text += (i == 0 ? "" : ", ") + entries[i];
    }
    return text + "]";
}

// Whether the setting, as read, holds what value wrote: the same text, or for a list the same
// entries however the store prints them.
bool holds(const GuardedSetting& setting, const std::string& read, const std::string& value) {
    if (!setting.isList) {
        return read == value;
    }
    const auto readEntries = entriesOf(read);
    return readEntries && readEntries == entriesOf(value);
}

bool contains(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// A value read, or nothing for a key not there: the empty text.
std::string readOf(const Listing& listing, const std::string& key) {
    const auto read = listing.find(key);
    return read == listing.end() ? std::string() : read->second;
}

// GSettings keys go into a command line unquoted: only its own key alphabet may. Keys that
// are accelerators travel as arguments of their own, and name no folder below them; KDE's
// action names travel as arguments of their own too.
bool isUsableKey(KeybindingKind kind, const std::string& key) {
    if (kind == KeybindingKind::qtKeyLists || kind == KeybindingKind::openboxKeys) {
        return !key.empty();
    }
    if (kind == KeybindingKind::acceleratorKeys) {
        return !key.empty() && key.find('/') == std::string::npos;
    }
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::string(prefix).size(), prefix) == 0;
}

bool names(const KeybindingSchema& entry, const std::string& schema) {
    return entry.schemaIsPrefix ? startsWith(schema, entry.schema) : schema == entry.schema;
}

// How schema holds its shortcuts; a schema the table lists no shortcuts of holds plain keys.
KeybindingKind kindOf(const ShortcutTable& table, const std::string& schema) {
    const auto found =
        std::find_if(table.keybindingSchemasBegin, table.keybindingSchemasEnd,
                     [&](const KeybindingSchema& candidate) { return names(candidate, schema); });
    return found == table.keybindingSchemasEnd ? KeybindingKind::acceleratorLists : found->kind;
}

bool matches(const SwitchedOffSetting& setting, const std::string& key, const std::string& value) {
    const bool keyMatches = setting.keyIsPrefix ? startsWith(key, setting.key) : key == setting.key;
    return keyMatches && (setting.valuePrefix == nullptr || startsWith(value, setting.valuePrefix));
}

bool isAmong(const std::optional<KeyChord>& chord, const std::vector<KeyChord>& chords) {
    return chord && std::any_of(chords.begin(), chords.end(),
                                [&](const KeyChord& bound) { return sameChord(*chord, bound); });
}

// The combination of an accelerator as the store prints a string ('<Alt>Tab').
std::optional<KeyChord> chordOfPrinted(const std::string& printed) {
    const auto strings = parseStringList("[" + printed + "]");
    if (!strings || strings->size() != 1) {
        return std::nullopt;
    }
    return parseGtkAccelerator(strings->front());
}

// The combinations of the accelerators among printed entries.
std::vector<KeyChord> chordsOfPrinted(const std::vector<std::string>& printed) {
    std::vector<KeyChord> chords;
    for (const std::string& entry : printed) {
        if (const std::optional<KeyChord> chord = chordOfPrinted(entry)) {
            chords.push_back(*chord);
        }
    }
    return chords;
}

// What a setting that is no list holds a shortcut on: its key for a store whose keys are the
// accelerators, else its value.
std::vector<KeyChord> chordsOfKey(KeybindingKind kind, const std::string& key,
                                  const std::string& value) {
    const std::optional<KeyChord> chord =
        kind == KeybindingKind::acceleratorKeys ? parseGtkAccelerator(key)
        : kind == KeybindingKind::openboxKeys   ? parseOpenboxKey(key)
                                                : chordOfPrinted(value);
    return chord ? std::vector<KeyChord>{*chord} : std::vector<KeyChord>{};
}

// A setting that is no list, to be written off (empty unless the caller says otherwise) and
// to get value back.
GuardedSetting freedKey(const std::string& schema, const std::string& key,
                        const std::string& value) {
    GuardedSetting record;
    record.schema = schema;
    record.key = key;
    record.restoredValue = value;
    return record;
}

bool collides(const std::string& entry, const std::vector<KeyChord>& chords) {
    return isAmong(chordOfPrinted(entry), chords);
}

// An entry of a list of Qt key codes, each printed as a string of its number.
bool collidesQtKey(const std::string& entry, const std::vector<KeyChord>& chords) {
    const auto strings = parseStringList("[" + entry + "]");
    if (!strings || strings->size() != 1) {
        return false;
    }
    return std::any_of(chords.begin(), chords.end(), [&](const KeyChord& bound) {
        const std::optional<int> qtKey = qtKeyOf(bound);
        return qtKey && std::to_string(*qtKey) == strings->front();
    });
}

// Reads every schema written to again, and fails with failure(setting, value, what it reads)
// for the first setting of written that does not hold the value written.
void checkKept(IDesktopShortcutSettingsController& settings,
               const std::vector<std::pair<const GuardedSetting*, std::string>>& written,
               const std::function<std::string(const GuardedSetting&, const std::string&,
                                               const std::string&)>& failure) {
    std::map<std::string, Listing> reread;
    for (const auto& [record, value] : written) {
        if (reread.count(record->schema) == 0) {
            reread.emplace(record->schema, Reading::reread(settings, record->schema));
        }
        const std::string readValue = readOf(reread.at(record->schema), record->key);
        if (!holds(*record, readValue, value)) {
            reportAndThrow(failure(*record, value, readValue));
        }
    }
}

// Writes what each record asks for, then reads every schema written again to see that the
// store kept it. Each schema is read once before its first setting. A schema that cannot be
// read or written (KDE's kglobalaccel gone, while KWin's file is there) does not keep the
// others from coming back: each failure is printed, and the first is thrown at the end.
void restore(const std::vector<GuardedSetting>& records,
             IDesktopShortcutSettingsController& settings, const SettingsStoreLock& store) {
    Reading reading(settings);
    std::vector<std::pair<const GuardedSetting*, std::string>> written;
    std::optional<std::string> firstFailure;
    std::set<std::string> failedSchemas;
    for (const GuardedSetting& record : records) {
        if (failedSchemas.count(record.schema) != 0) {
            continue;
        }
        try {
            const std::string current = readOf(reading.listing(record.schema), record.key);
            RestoreScratch scratch;
            scratch.fit({record}, current.size());
            const std::optional<std::string_view> value =
                SettingRestore(record).valueFor(current, scratch);
            if (!value) {
                continue;
            }
            const std::string text(*value);
            try {
                settings.setKeyboardShortcutBinding(record.schema, record.key, text,
                                                    store.descriptor());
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
}

} // namespace

ShortcutLock::ShortcutLock(const ShortcutTable& table) : table(table) {}

std::vector<KeyChord> ShortcutLock::switchOff(Holder holder,
                                              IDesktopShortcutSettingsController& settings,
                                              const std::shared_ptr<ISettingsGuardian>& guardian) {
    return planAndTake(holder, settings, guardian, [&](std::vector<Change>& changes) {
        Reading reading(settings);
        for (auto entry = table.switchedOffBegin; entry != table.switchedOffEnd; ++entry) {
            const Listing* listing = reading.schema(entry->schema);
            if (listing == nullptr) {
                continue;
            }
            const KeybindingKind kind = kindOf(table, entry->schema);
            for (const auto& [key, value] : *listing) {
                if (!matches(*entry, key, value) || !isUsableKey(kind, key) ||
                    findSwitchedOff(entry->schema, key) != nullptr) {
                    continue;
                }
                if (entry->disabledValue != nullptr) {
                    // Found off (the user's choice, or another application's lock): nothing
                    // of this lock's to give back.
                    if (value == entry->disabledText) {
                        continue;
                    }
                    GuardedSetting record = freedKey(entry->schema, key, value);
                    record.lockedValue = entry->disabledText;
                    changes.push_back(
                        {record, entry->disabledValue, chordsOfKey(kind, key, value)});
                    continue;
                }
                GuardedSetting record;
                record.schema = entry->schema;
                record.key = key;
                const std::optional<std::vector<std::string>> entries = entriesOf(value);
                if (!entries || entries->empty()) {
                    continue;
                }
                record.isList = true;
                record.entriesBefore = *entries;
                record.entriesTaken = *entries;
                changes.push_back({record, "[]", chordsOfPrinted(*entries)});
            }
        }
    });
}

std::vector<KeyChord>
ShortcutLock::switchOffShortcutsOn(Holder holder, const std::vector<KeyChord>& chords,
                                   IDesktopShortcutSettingsController& settings,
                                   const std::shared_ptr<ISettingsGuardian>& guardian) {
    return planAndTake(holder, settings, guardian, [&](std::vector<Change>& changes) {
        if (chords.empty()) {
            return;
        }
        Reading reading(settings);
        for (auto schema = table.keybindingSchemasBegin; schema != table.keybindingSchemasEnd;
             ++schema) {
            std::vector<std::string> named;
            if (schema->schemaIsPrefix) {
                for (const std::string& installed : reading.installedSchemas()) {
                    if (names(*schema, installed)) {
                        named.push_back(installed);
                    }
                }
            } else {
                named.emplace_back(schema->schema);
            }
            for (const std::string& name : named) {
                if (const Listing* listing = reading.schema(name)) {
                    planShortcutsOn(name, *listing, *schema, chords, changes);
                }
            }
        }
    });
}

void ShortcutLock::planShortcutsOn(const std::string& schemaName, const Listing& listing,
                                   const KeybindingSchema& schema,
                                   const std::vector<KeyChord>& chords,
                                   std::vector<Change>& changes) const {
    for (const auto& [key, value] : listing) {
        const bool switchedOffAnyway = std::any_of(
            table.switchedOffBegin, table.switchedOffEnd, [&](const SwitchedOffSetting& entry) {
                return schemaName == entry.schema && matches(entry, key, value);
            });
        if (switchedOffAnyway || !isUsableKey(schema.kind, key)) {
            continue;
        }
        switch (schema.kind) {
        case KeybindingKind::acceleratorLists:
            planList(schemaName, key, value, chords, &collides, changes);
            break;
        case KeybindingKind::qtKeyLists:
            planList(schemaName, key, value, chords, &collidesQtKey, changes);
            break;
        case KeybindingKind::accelerators:
            if (const auto chord = chordOfPrinted(value); isAmong(chord, chords)) {
                planFreedKey(schemaName, key, value, schema.disabledText, *chord, changes);
            }
            break;
        case KeybindingKind::acceleratorKeys:
            if (const auto chord = parseGtkAccelerator(key); isAmong(chord, chords)) {
                planFreedKey(schemaName, key, value, "", *chord, changes);
            }
            break;
        case KeybindingKind::openboxKeys:
            if (const auto chord = parseOpenboxKey(key); isAmong(chord, chords)) {
                planFreedKey(schemaName, key, value, "", *chord, changes);
            }
            break;
        }
    }
}

// A key that is no list, freed whole by writing disabledText, once.
void ShortcutLock::planFreedKey(const std::string& schema, const std::string& key,
                                const std::string& value, const char* disabledText,
                                const KeyChord& chord, std::vector<Change>& changes) const {
    if (findSwitchedOff(schema, key) != nullptr) {
        return;
    }
    GuardedSetting record = freedKey(schema, key, value);
    record.lockedValue = disabledText;
    changes.push_back({record, disabledText, {chord}});
}

// A list loses the entries that collide; what it lost earlier stays recorded.
void ShortcutLock::planList(const std::string& schema, const std::string& key,
                            const std::string& value, const std::vector<KeyChord>& chords,
                            EntryCollides collides, std::vector<Change>& changes) const {
    const std::optional<std::vector<std::string>> entries = entriesOf(value);
    if (!entries) {
        return;
    }
    std::vector<std::string> kept;
    std::vector<std::string> taken;
    for (const std::string& entry : *entries) {
        (collides(entry, chords) ? taken : kept).push_back(entry);
    }
    if (taken.empty()) {
        return;
    }
    const GuardedSetting* known = findSwitchedOff(schema, key);
    GuardedSetting record;
    if (known) {
        record = *known;
    } else {
        record.schema = schema;
        record.key = key;
        record.isList = true;
        record.entriesBefore = *entries;
    }
    for (const std::string& entry : taken) {
        record.entriesTaken.push_back(entry);
        // Added since this lock first read the list: it goes back at the end.
        if (!contains(record.entriesBefore, entry)) {
            record.entriesBefore.push_back(entry);
        }
    }
    // The bound combinations the entries taken were on, whatever their notation.
    std::vector<KeyChord> frees;
    std::copy_if(chords.begin(), chords.end(), std::back_inserter(frees), [&](const KeyChord& c) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const std::string& entry) { return collides(entry, {c}); });
    });
    changes.push_back({record, listText(kept), frees});
}

// Makes holder a holder, and takes what plan finds to take; a plan that fails leaves holder
// as it was. Returns the combinations of the shortcuts taken.
std::vector<KeyChord>
ShortcutLock::planAndTake(Holder holder, IDesktopShortcutSettingsController& settings,
                          const std::shared_ptr<ISettingsGuardian>& guardian,
                          const std::function<void(std::vector<Change>&)>& plan) {
    std::lock_guard<std::mutex> guard(mutex);
    const SettingsStoreLock storeLock(SettingsStoreLock::path());
    const bool wasHolder = holders.count(holder) != 0;
    holders.emplace(holder, guardian);
    std::vector<Change> changes;
    try {
        plan(changes);
        for (Change& change : changes) {
            const bool firstTake =
                findSwitchedOff(change.record.schema, change.record.key) == nullptr;
            guarded([&] { settings.describeSaved(change.record, firstTake); });
        }
    } catch (...) {
        if (!wasHolder) {
            letGo(holder);
        }
        throw;
    }
    take(holder, changes, settings, storeLock, wasHolder);
    std::vector<KeyChord> freed;
    for (const Change& change : changes) {
        freed.insert(freed.end(), change.frees.begin(), change.frees.end());
    }
    return freed;
}

// Guards, writes and checks the writes; a failure gives back what this call wrote.
void ShortcutLock::take(Holder holder, const std::vector<Change>& changes,
                        IDesktopShortcutSettingsController& settings,
                        const SettingsStoreLock& store, bool wasHolder) {
    if (changes.empty()) {
        return;
    }
    std::vector<GuardedSetting> before = switchedOff;
    std::vector<GuardedSetting> after = switchedOff;
    for (const Change& change : changes) {
        const auto known = std::find_if(after.begin(), after.end(), [&](const GuardedSetting& s) {
            return s.schema == change.record.schema && s.key == change.record.key;
        });
        if (known == after.end()) {
            after.push_back(change.record);
        } else {
            *known = change.record;
        }
    }
    try {
        guardAll(after);
    } catch (const std::exception& error) {
        if (!wasHolder) {
            letGo(holder);
        }
        reportAndThrow(disableFailure(changes.front().record, error.what()));
    }
    switchedOff = std::move(after);

    try {
        std::vector<std::pair<const GuardedSetting*, std::string>> written;
        for (const Change& change : changes) {
            try {
                settings.setKeyboardShortcutBinding(change.record.schema, change.record.key,
                                                    change.value, store.descriptor());
            } catch (const std::exception& error) {
                reportAndThrow(disableFailure(change.record, error.what()));
            }
            written.emplace_back(&change.record,
                                 change.record.isList ? change.value : change.record.lockedValue);
        }
        checkKept(settings, written,
                  [](const GuardedSetting& record, const std::string&, const std::string& read) {
                      return disableFailure(record, notKept(read).c_str());
                  });
    } catch (const std::exception&) {
        giveBack(holder, changes, std::move(before), settings, store, wasHolder);
        throw;
    }
}

// What changes took, back; on success the records are as before them. When that fails too,
// everything stays recorded and guarded for the next restore.
void ShortcutLock::giveBack(Holder holder, const std::vector<Change>& changes,
                            std::vector<GuardedSetting> before,
                            IDesktopShortcutSettingsController& settings,
                            const SettingsStoreLock& store, bool wasHolder) {
    std::vector<GuardedSetting> taken;
    for (const Change& change : changes) {
        GuardedSetting record = change.record;
        const auto known = std::find_if(before.begin(), before.end(), [&](const GuardedSetting& s) {
            return s.schema == record.schema && s.key == record.key;
        });
        if (known != before.end()) {
            // Only what this call took.
            record.entriesTaken.erase(record.entriesTaken.begin(),
                                      record.entriesTaken.begin() + known->entriesTaken.size());
        }
        taken.push_back(std::move(record));
    }
    try {
        restore(taken, settings, store);
    } catch (const std::exception&) {
        return;
    }
    switchedOff = std::move(before);
    try {
        if (switchedOff.empty()) {
            dismissAll();
        } else {
            guardAll(switchedOff);
        }
    } catch (const std::exception&) {
        // The watchers guard more than is off, which they restore only where it is missing.
    }
    if (!wasHolder) {
        letGo(holder);
    }
}

void ShortcutLock::release(Holder holder, IDesktopShortcutSettingsController& settings) {
    std::lock_guard<std::mutex> guard(mutex);
    const auto holding = holders.find(holder);
    if (holding == holders.end()) {
        return;
    }
    if (holders.size() > 1) {
        letGo(holder);
        return;
    }
    const SettingsStoreLock storeLock(SettingsStoreLock::path());
    restore(switchedOff, settings, storeLock);
    switchedOff.clear();
    dismissAll();
    holders.clear();
}

// A guardian no other holder shares has nothing left to guard for this lock.
void ShortcutLock::letGo(Holder holder) {
    const auto holding = holders.find(holder);
    const std::shared_ptr<ISettingsGuardian> guardian = holding->second;
    holders.erase(holding);
    const bool shared = std::any_of(holders.begin(), holders.end(),
                                    [&](const auto& other) { return other.second == guardian; });
    if (guardian && !shared) {
        guardian->dismiss();
    }
}

const GuardedSetting* ShortcutLock::findSwitchedOff(const std::string& schema,
                                                    const std::string& key) const {
    const auto found =
        std::find_if(switchedOff.begin(), switchedOff.end(), [&](const GuardedSetting& setting) {
            return setting.schema == schema && setting.key == key;
        });
    return found == switchedOff.end() ? nullptr : &*found;
}

// Holders may share a guardian: each is told once.
void ShortcutLock::guardAll(const std::vector<GuardedSetting>& settings) const {
    std::set<ISettingsGuardian*> told;
    for (const auto& [holder, guardian] : holders) {
        if (guardian && told.insert(guardian.get()).second) {
            guardian->guard(settings);
        }
    }
}

void ShortcutLock::dismissAll() const {
    std::set<ISettingsGuardian*> told;
    for (const auto& [holder, guardian] : holders) {
        if (guardian && told.insert(guardian.get()).second) {
            guardian->dismiss();
        }
    }
}

} // namespace korva::platform::Linux
