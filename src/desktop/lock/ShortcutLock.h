#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/ShortcutTable.h"
#include "desktop/lock/CheckedWrites.h"
#include "desktop/lock/ShortcutPlan.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/SettingsStoreLock.h"
#include "keys/KeyChord.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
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
// - A write not seen kept may have landed all the same: a view of the store that lags behind
//   it reads just like a write lost. So what a failed operation wrote, where no restore's
//   write of it has been seen kept since, stays recorded and guarded, and its guardian is not
//   dismissed: what this process cannot give back, the guardian gives back at its end, or the
//   record at the next new IOManager() or login.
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

    const ShortcutTable& shortcutTable() const { return table; }

private:
    std::vector<KeyChord>
    planAndTake(Holder holder, IDesktopShortcutSettingsController& settings,
                const std::shared_ptr<ISettingsGuardian>& guardian,
                const std::function<std::vector<ShortcutChange>(ShortcutPlan&)>& plan);
    void take(Holder holder, const std::vector<ShortcutChange>& changes,
              IDesktopShortcutSettingsController& settings, const SettingsStoreLock& store,
              bool wasHolder);
    void giveBack(Holder holder, const std::vector<ShortcutChange>& changes, const Written& written,
                  std::vector<GuardedSetting> before, IDesktopShortcutSettingsController& settings,
                  const SettingsStoreLock& store, bool wasHolder);
    bool isUnconfirmed(const GuardedSetting& record) const;
    void letGo(Holder holder);
    void keep(const std::shared_ptr<ISettingsGuardian>& guardian);
    void forEachGuardian(const std::function<void(ISettingsGuardian&)>& tell) const;
    void guardAll(const std::vector<GuardedSetting>& settings) const;
    void dismissAll();

    const ShortcutTable& table;
    std::mutex mutex;
    std::map<Holder, std::shared_ptr<ISettingsGuardian>> holders;
    // One record a setting, in the order they were first switched off.
    std::vector<GuardedSetting> switchedOff;
    // The settings, by schema and key, that a failed operation wrote and that no write since
    // has been seen to keep: they stay in switchedOff, holders or none.
    std::set<std::pair<std::string, std::string>> unconfirmed;
    // The guardians of holders that let go while something was unconfirmed: told what is
    // switched off like the holders', and dismissed only once everything is back.
    std::vector<std::shared_ptr<ISettingsGuardian>> keeping;
};

} // namespace korva::platform::Linux
