#include "desktop/kde/KdeShortcutSettingsController.h"

#include "desktop/gsettings/GVariantStringList.h"
#include "desktop/kde/KConfigEntry.h"
#include "desktop/kde/KGlobalShortcutText.h"
#include "desktop/kde/KdeShortcutTable.h"
#include "guardian/PrintedStringList.h"

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// KWin reads its file 200 ms after it is asked to; the rest leaves room for a loaded machine.
constexpr auto kwinReadsSettingsLimit = std::chrono::milliseconds(1000);

std::string printedKeys(const std::vector<int>& keys) {
    std::vector<std::string> numbers;
    for (const int key : keys) {
        numbers.push_back(std::to_string(key));
    }
    return printStringList(numbers);
}

std::vector<int> keysOf(const std::string& value) {
    std::vector<std::string_view> entries(value.size() / 2 + 1);
    size_t count = 0;
    if (!splitPrintedList(value, entries.data(), entries.size(), count)) {
        throw std::runtime_error("[KDE] Not a list of keys: " + value);
    }
    std::vector<int> keys;
    for (size_t i = 0; i < count; ++i) {
        // Each entry is quoted.
        const std::string digits(entries[i].substr(1, entries[i].size() - 2));
        size_t end = 0;
        const int key = std::stoi(digits, &end);
        if (end != digits.size()) {
            throw std::runtime_error("[KDE] Not a key: " + digits);
        }
        keys.push_back(key);
    }
    return keys;
}

KConfigEntry metaEntry(const std::string& kwinSettings) {
    return KConfigEntry(kwinSettings, modifierOnlyShortcutsGroup, metaKey);
}

} // namespace

KdeShortcutSettingsController::KdeShortcutSettingsController() = default;
KdeShortcutSettingsController::~KdeShortcutSettingsController() = default;

// A mutex rather than std::call_once, whose pthread_once is newer than the oldest C library
// the binary supports.
const KdeShortcutSettingsController::Files& KdeShortcutSettingsController::files() {
    const std::lock_guard<std::mutex> guard(filesMutex);
    if (!foundFiles) {
        foundFiles = Files{KConfigEntry::userConfigPath(kwinSettingsFile),
                           KConfigEntry::userConfigPath(globalShortcutsFile)};
    }
    return *foundFiles;
}

std::vector<std::string> KdeShortcutSettingsController::schemas() {
    // The portal engine's sessions are this module's, not the desktop's.
    std::vector<std::string> names = globalAccel().componentNames(portalComponentPrefix);
    names.emplace_back(kwinModifierOnlyShortcutsSchema);
    return names;
}

std::map<std::string, std::string>
KdeShortcutSettingsController::getKeyboardShortcutBindings(const std::string& schema) {
    std::map<std::string, std::string> bindings;
    if (schema == kwinModifierOnlyShortcutsSchema) {
        const std::optional<std::string> meta = metaEntry(files().kwinSettings).read();
        bindings.emplace(metaKey, meta ? "=" + *meta : std::string());
        return bindings;
    }
    for (const GlobalShortcutInfo& shortcut : globalAccel().componentShortcuts(schema)) {
        bindings.emplace(shortcut.action, printedKeys(shortcut.keys));
    }
    return bindings;
}

std::string KdeShortcutSettingsController::getKeyboardShortcutBinding(const std::string& schema,
                                                                      const std::string& key) {
    const auto bindings = getKeyboardShortcutBindings(schema);
    const auto found = bindings.find(key);
    return found == bindings.end() ? std::string() : found->second;
}

void KdeShortcutSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                               const std::string& key,
                                                               const std::string& value,
                                                               int /*keptOpen*/) {
    if (schema != kwinModifierOnlyShortcutsSchema) {
        globalAccel().setForeignShortcut(schema, key, keysOf(value));
        return;
    }
    if (key != metaKey || (!value.empty() && value[0] != '=')) {
        throw std::runtime_error("[KDE] No such setting of KWin's: " + key + " " + value);
    }
    metaEntry(files().kwinSettings)
        .write(value.empty() ? std::nullopt : std::optional<std::string>(value.substr(1)));
    // A KWin that is not running reads the file when it starts. One that runs calls the
    // launcher for a Meta typed before it has read the file again: a lock waits for that.
    // Given back, the launcher may come a moment late.
    if (onBus(kwinBusName)) {
        const bool switchesOff = value == modifierOnlyShortcutOff;
        globalAccel().reconfigureKWin(switchesOff ? kwinReadsSettingsLimit
                                                  : std::chrono::milliseconds(0));
    }
}

bool KdeShortcutSettingsController::onBus(const char* name) {
    try {
        return connection.get().nameHasOwner(name);
    } catch (const std::exception&) {
        return false;
    }
}

// The file the lock found the action's text in, as the guardian writes it.
bool KdeShortcutSettingsController::restoreSavedWhileGone(const GuardedSetting& record) {
    if (record.schema == kwinModifierOnlyShortcutsSchema || record.savedLocked.empty() ||
        record.file.empty() || onBus(globalAccelBusName)) {
        return false;
    }
    const KConfigEntry saved(record.file, record.schema, record.key);
    if (saved.read() == record.savedLocked) {
        saved.write(record.savedBefore);
    }
    return true;
}

void KdeShortcutSettingsController::describeSaved(GuardedSetting& record, bool firstTake) {
    if (record.schema == kwinModifierOnlyShortcutsSchema) {
        record.file = files().kwinSettings;
        return;
    }
    record.file = files().globalShortcuts;
    if (firstTake) {
        const KConfigEntry saved(record.file, record.schema, record.key);
        record.savedBefore = saved.read().value_or("");
    }
    record.savedLocked.clear();
    if (!record.savedBefore.empty()) {
        record.savedLocked =
            savedWithout(record.savedBefore, record.entriesBefore, record.entriesTaken)
                .value_or("");
    }
}

} // namespace korva::platform::Linux
