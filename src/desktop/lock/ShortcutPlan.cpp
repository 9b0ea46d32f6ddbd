#include "desktop/lock/ShortcutPlan.h"

#include "keys/KeyChords.h"
#include "system/gio/SchemaName.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace korva::platform::Linux {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::string(prefix).size(), prefix) == 0;
}

bool names(const KeybindingSchema& entry, const std::string& schema) {
    return entry.schemaIsPrefix ? startsWith(schema, entry.schema) : schema == entry.schema;
}

bool matches(const SwitchedOffSetting& setting, const std::string& key, const std::string& value) {
    const bool keyMatches = setting.keyIsPrefix ? startsWith(key, setting.key) : key == setting.key;
    return keyMatches && (setting.valuePrefix == nullptr || startsWith(value, setting.valuePrefix));
}

bool isAmong(const std::optional<KeyChord>& chord, const std::vector<KeyChord>& chords) {
    return chord && std::any_of(chords.begin(), chords.end(),
                                [&](const KeyChord& bound) { return sameChord(*chord, bound); });
}

bool collides(const KeybindingNotation& notation, const std::string& entry,
              const std::vector<KeyChord>& chords) {
    return std::any_of(chords.begin(), chords.end(),
                       [&](const KeyChord& chord) { return notation.entryIsOn(entry, chord); });
}

// The combinations of the entries of a list the notation names one of.
std::vector<KeyChord> chordsOfEntries(const KeybindingNotation& notation,
                                      const std::vector<std::string>& entries) {
    std::vector<KeyChord> chords;
    for (const std::string& entry : entries) {
        if (const std::optional<KeyChord> chord = notation.chordOfEntry(entry)) {
            chords.push_back(*chord);
        }
    }
    return chords;
}

// A setting that is no list, to be written off and to get value back.
GuardedSetting freedKey(const std::string& schema, const std::string& key, const std::string& value,
                        const char* lockedValue) {
    GuardedSetting record;
    record.schema = schema;
    record.key = key;
    record.restoredValue = value;
    record.lockedValue = lockedValue;
    return record;
}

bool contains(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// A list of the names of a schema's instances, each entry on the combinations of the
// instance's shortcut.
class NamedInstances : public KeybindingNotation {
public:
    NamedInstances(const KeybindingSchema& schema, SettingsReading& reading)
        : schema(schema), reading(reading) {}

    bool isUsableKey(const std::string& /*key*/) const override { return true; }
    bool holdsLists() const override { return true; }
    bool entryIsOn(const std::string& entry, const KeyChord& chord) const override {
        // A name goes into the store's path: a quoted one of its own alphabet only, which
        // needs no escapes (Cinnamon's "__dummy__", which names none, is passed over).
        const std::string name = entry.size() > 2 && entry.front() == '\'' && entry.back() == '\''
                                     ? entry.substr(1, entry.size() - 2)
                                     : std::string();
        if (name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
            return false;
        }
        const Listing& instance = reading.listing(
            relocatedSchemaName(schema.schema, std::string(schema.instancesFolder) + name + "/"));
        const std::string value = readOf(instance, schema.shortcutKey);
        const KeybindingNotation& notation = *schema.notation;
        if (!notation.holdsLists()) {
            const std::optional<KeyChord> held = notation.chordOf(schema.shortcutKey, value);
            return held && sameChord(*held, chord);
        }
        const auto accelerators = entriesOf(value);
        return accelerators && std::any_of(accelerators->begin(), accelerators->end(),
                                           [&](const std::string& accelerator) {
                                               return notation.entryIsOn(accelerator, chord);
                                           });
    }

private:
    const KeybindingSchema& schema;
    SettingsReading& reading;
};

} // namespace

ShortcutPlan::ShortcutPlan(const ShortcutTable& table,
                           const std::vector<GuardedSetting>& switchedOff,
                           IDesktopShortcutSettingsController& settings)
    : table(table), switchedOff(switchedOff), reading(settings) {}

std::vector<ShortcutChange> ShortcutPlan::switchingOff() {
    std::vector<ShortcutChange> changes;
    for (auto entry = table.switchedOffBegin; entry != table.switchedOffEnd; ++entry) {
        const Listing* listing = reading.schema(entry->schema);
        if (listing == nullptr) {
            continue;
        }
        const KeybindingNotation& notation = notationOf(entry->schema);
        for (const auto& [key, value] : *listing) {
            if (!matches(*entry, key, value) || !notation.isUsableKey(key) ||
                findSwitchedOff(entry->schema, key) != nullptr) {
                continue;
            }
            if (entry->disabledValue != nullptr) {
                // Found off (the user's choice, or another application's lock): nothing of
                // this lock's to give back.
                if (value == entry->disabledText) {
                    continue;
                }
                changes.push_back({freedKey(entry->schema, key, value, entry->disabledText),
                                   entry->disabledValue, notation.chordsOf(key, value)});
                continue;
            }
            const std::optional<std::vector<std::string>> entries = entriesOf(value);
            if (!entries || entries->empty()) {
                continue;
            }
            GuardedSetting record;
            record.schema = entry->schema;
            record.key = key;
            record.isList = true;
            record.entriesBefore = *entries;
            record.entriesTaken = *entries;
            changes.push_back({record, "[]", chordsOfEntries(notation, *entries)});
        }
    }
    return changes;
}

std::vector<ShortcutChange> ShortcutPlan::takingShortcutsOn(const std::vector<KeyChord>& chords) {
    std::vector<ShortcutChange> changes;
    if (chords.empty()) {
        return changes;
    }
    for (auto schema = table.keybindingSchemasBegin; schema != table.keybindingSchemasEnd;
         ++schema) {
        if (schema->instancesFolder != nullptr) {
            planInstances(*schema, chords, changes);
            continue;
        }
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
    return changes;
}

void ShortcutPlan::planShortcutsOn(const std::string& schemaName, const Listing& listing,
                                   const KeybindingSchema& schema,
                                   const std::vector<KeyChord>& chords,
                                   std::vector<ShortcutChange>& changes) const {
    const KeybindingNotation& notation = *schema.notation;
    for (const auto& [key, value] : listing) {
        const bool switchedOffAnyway = std::any_of(
            table.switchedOffBegin, table.switchedOffEnd, [&](const SwitchedOffSetting& entry) {
                return schemaName == entry.schema && matches(entry, key, value);
            });
        const bool holdsShortcut = schema.shortcutKey == nullptr || key == schema.shortcutKey;
        if (switchedOffAnyway || !holdsShortcut || !notation.isUsableKey(key)) {
            continue;
        }
        if (notation.holdsLists()) {
            planList(schemaName, key, value, chords, notation, changes);
        } else if (const auto chord = notation.chordOf(key, value); isAmong(chord, chords)) {
            planFreedKey(schemaName, key, value, schema.disabledText, *chord, changes);
        }
    }
}

// The custom shortcuts of schema's instances: each freed as any shortcut, or with namesKey,
// their names taken from the list that names them.
void ShortcutPlan::planInstances(const KeybindingSchema& schema,
                                 const std::vector<KeyChord>& chords,
                                 std::vector<ShortcutChange>& changes) {
    if (schema.namesKey == nullptr) {
        for (const std::string& name :
             reading.relocatedSchemas(schema.schema, schema.instancesFolder)) {
            planShortcutsOn(name, reading.listing(name), schema, chords, changes);
        }
        return;
    }
    const Listing* naming = reading.schema(schema.namingSchema);
    if (naming == nullptr) {
        return;
    }
    const NamedInstances names(schema, reading);
    planList(schema.namingSchema, schema.namesKey, readOf(*naming, schema.namesKey), chords, names,
             changes);
}

// A key that is no list, freed whole by writing disabledText, once.
void ShortcutPlan::planFreedKey(const std::string& schema, const std::string& key,
                                const std::string& value, const char* disabledText,
                                const KeyChord& chord, std::vector<ShortcutChange>& changes) const {
    if (findSwitchedOff(schema, key) != nullptr) {
        return;
    }
    changes.push_back({freedKey(schema, key, value, disabledText), disabledText, {chord}});
}

// A list loses the entries that collide; what it lost earlier stays recorded.
void ShortcutPlan::planList(const std::string& schema, const std::string& key,
                            const std::string& value, const std::vector<KeyChord>& chords,
                            const KeybindingNotation& notation,
                            std::vector<ShortcutChange>& changes) const {
    const std::optional<std::vector<std::string>> entries = entriesOf(value);
    if (!entries) {
        return;
    }
    std::vector<std::string> kept;
    std::vector<std::string> taken;
    for (const std::string& entry : *entries) {
        (collides(notation, entry, chords) ? taken : kept).push_back(entry);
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
                           [&](const std::string& entry) { return notation.entryIsOn(entry, c); });
    });
    changes.push_back({record, listText(kept), frees});
}

// How schema holds its shortcuts; a schema the table lists no shortcuts of, as the table says.
const KeybindingNotation& ShortcutPlan::notationOf(const std::string& schema) const {
    const auto found =
        std::find_if(table.keybindingSchemasBegin, table.keybindingSchemasEnd,
                     [&](const KeybindingSchema& candidate) { return names(candidate, schema); });
    return found == table.keybindingSchemasEnd ? *table.otherSchemasNotation : *found->notation;
}

const GuardedSetting* findRecord(const std::vector<GuardedSetting>& records,
                                 const std::string& schema, const std::string& key) {
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const GuardedSetting& setting) {
            return setting.schema == schema && setting.key == key;
        });
    return found == records.end() ? nullptr : &*found;
}

} // namespace korva::platform::Linux
