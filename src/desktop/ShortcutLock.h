#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/ShortcutTable.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/SettingsStoreLock.h"
#include "keys/KeyChord.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// What this process's keyboard lock has taken from a desktop's settings, by the rules every
// desktop shares; what it takes comes from the desktop's table. The settings belong to the
// whole process, so all managers of a process (worker threads included) share one lock: the
// first holder switches the settings off, the last one to let go restores them.
//
// - Guard before writing: every write happens only once the guardians hold what it will
//   restore, so a process that dies at any instant leaves nothing they cannot give back.
// - Give back entry by entry: a list gets back the entries this lock took where they are
//   missing, any other setting its value while it still holds what the lock wrote; what the
//   user or another application's lock changed meanwhile stays.
// - A failure is a failure: a write the store refuses or does not keep is printed, then
//   thrown. An operation that fails gives back what it took; a restore that fails keeps
//   everything, holder and guardian included, for the next try.
class ShortcutLock {
public:
    // Whoever holds the lock: a manager, by its address.
    using Holder = const void*;

    explicit ShortcutLock(const ShortcutTable& table);

    // Makes holder a holder and switches off the table's settings not switched off yet.
    // Returns the combinations of the shortcuts it switched off.
    std::vector<KeyChord> switchOff(Holder holder, IDesktopShortcutSettingsController& settings,
                                    const std::shared_ptr<ISettingsGuardian>& guardian);
    // Makes holder a holder and takes from the desktop's keybindings every accelerator that is
    // one of chords. Returns the combinations of the shortcuts it took.
    std::vector<KeyChord> switchOffShortcutsOn(Holder holder, const std::vector<KeyChord>& chords,
                                               IDesktopShortcutSettingsController& settings,
                                               const std::shared_ptr<ISettingsGuardian>& guardian);
    // Lets go of holder's hold, and restores everything when it was the last one. Does nothing
    // for one that holds nothing.
    void release(Holder holder, IDesktopShortcutSettingsController& settings);

    // One planned write: the record that gives it back, the value written, and the
    // combinations of the shortcuts it takes from the desktop.
    struct Change {
        GuardedSetting record;
        std::string value;
        std::vector<KeyChord> frees;
    };

private:
    std::vector<KeyChord> planAndTake(Holder holder, IDesktopShortcutSettingsController& settings,
                                      const std::shared_ptr<ISettingsGuardian>& guardian,
                                      const std::function<void(std::vector<Change>&)>& plan);
    void planFreedKey(const std::string& schema, const std::string& key, const std::string& value,
                      const char* disabledText, const KeyChord& chord,
                      std::vector<Change>& changes) const;
    // Whether an entry of a list, as the store prints it, is one of chords.
    using EntryCollides =
        std::function<bool(const std::string& entry, const std::vector<KeyChord>& chords)>;
    // Key to value of a schema, read on first use.
    using ListingOf = std::function<const std::map<std::string, std::string>&(const std::string&)>;
    void planShortcutsOn(const std::string& schemaName,
                         const std::map<std::string, std::string>& listing,
                         const KeybindingSchema& schema, const std::vector<KeyChord>& chords,
                         const ListingOf& listingOf, std::vector<Change>& changes) const;
    void planList(const std::string& schema, const std::string& key, const std::string& value,
                  const std::vector<KeyChord>& chords, const EntryCollides& collides,
                  std::vector<Change>& changes) const;
    void take(Holder holder, const std::vector<Change>& changes,
              IDesktopShortcutSettingsController& settings, const SettingsStoreLock& store,
              bool wasHolder);
    void giveBack(Holder holder, const std::vector<Change>& changes,
                  std::vector<GuardedSetting> before, IDesktopShortcutSettingsController& settings,
                  const SettingsStoreLock& store, bool wasHolder);
    void letGo(Holder holder);
    const GuardedSetting* findSwitchedOff(const std::string& schema, const std::string& key) const;
    void guardAll(const std::vector<GuardedSetting>& settings) const;
    void dismissAll() const;

    const ShortcutTable& table;
    std::mutex mutex;
    std::map<Holder, std::shared_ptr<ISettingsGuardian>> holders;
    // One record a setting, in the order they were first switched off.
    std::vector<GuardedSetting> switchedOff;
};

} // namespace korva::platform::Linux
