#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/ShortcutTable.h"
#include "desktop/lock/SettingsReading.h"
#include "guardian/ISettingsGuardian.h"
#include "keys/KeyChord.h"

#include <string>
#include <vector>

namespace korva::platform::Linux {

// One planned write: the record that gives it back, the value written, and the combinations
// of the shortcuts it takes from the desktop.
struct ShortcutChange {
    GuardedSetting record;
    std::string value;
    std::vector<KeyChord> frees;
};

// The record of schema's key among records; null where there is none.
const GuardedSetting* findRecord(const std::vector<GuardedSetting>& records,
                                 const std::string& schema, const std::string& key);

// Works out what one operation of the lock writes, from the desktop's table, the settings as
// this operation reads them, and what the lock holds already. It writes nothing.
class ShortcutPlan {
public:
    ShortcutPlan(const ShortcutTable& table, const std::vector<GuardedSetting>& switchedOff,
                 IDesktopShortcutSettingsController& settings);

    // The table's settings not switched off yet.
    std::vector<ShortcutChange> switchingOff();
    // Every accelerator of the desktop's keybindings that is one of chords.
    std::vector<ShortcutChange> takingShortcutsOn(const std::vector<KeyChord>& chords);

private:
    void planShortcutsOn(const std::string& schemaName, const Listing& listing,
                         const KeybindingSchema& schema, const std::vector<KeyChord>& chords,
                         std::vector<ShortcutChange>& changes) const;
    void planInstances(const KeybindingSchema& schema, const std::vector<KeyChord>& chords,
                       std::vector<ShortcutChange>& changes);
    void planFreedKey(const std::string& schema, const std::string& key, const std::string& value,
                      const char* disabledText, const KeyChord& chord,
                      std::vector<ShortcutChange>& changes) const;
    void planList(const std::string& schema, const std::string& key, const std::string& value,
                  const std::vector<KeyChord>& chords, const KeybindingNotation& notation,
                  std::vector<ShortcutChange>& changes) const;
    const KeybindingNotation& notationOf(const std::string& schema) const;
    const GuardedSetting* findSwitchedOff(const std::string& schema, const std::string& key) const {
        return findRecord(switchedOff, schema, key);
    }

    const ShortcutTable& table;
    const std::vector<GuardedSetting>& switchedOff;
    SettingsReading reading;
};

} // namespace korva::platform::Linux
