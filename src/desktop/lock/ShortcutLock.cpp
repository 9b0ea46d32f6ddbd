#include "desktop/lock/ShortcutLock.h"

#include "desktop/lock/CheckedWrites.h"
#include "desktop/lock/LockMessages.h"
#include "desktop/lock/SettingsReading.h"
#include "guardian/SettingsStoreLock.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <set>

namespace korva::platform::Linux {

ShortcutLock::ShortcutLock(const ShortcutTable& table) : table(table) {}

std::vector<KeyChord> ShortcutLock::switchOff(Holder holder,
                                              IDesktopShortcutSettingsController& settings,
                                              const std::shared_ptr<ISettingsGuardian>& guardian) {
    return planAndTake(holder, settings, guardian,
                       [](ShortcutPlan& plan) { return plan.switchingOff(); });
}

std::vector<KeyChord>
ShortcutLock::switchOffShortcutsOn(Holder holder, const std::vector<KeyChord>& chords,
                                   IDesktopShortcutSettingsController& settings,
                                   const std::shared_ptr<ISettingsGuardian>& guardian) {
    return planAndTake(holder, settings, guardian,
                       [&](ShortcutPlan& plan) { return plan.takingShortcutsOn(chords); });
}

// Makes holder a holder, and takes what plan finds to take; a plan that fails leaves holder
// as it was. Returns the combinations of the shortcuts taken.
std::vector<KeyChord>
ShortcutLock::planAndTake(Holder holder, IDesktopShortcutSettingsController& settings,
                          const std::shared_ptr<ISettingsGuardian>& guardian,
                          const std::function<std::vector<ShortcutChange>(ShortcutPlan&)>& plan) {
    std::lock_guard<std::mutex> guard(mutex);
    const SettingsStoreLock storeLock = SettingsStoreLock::takenSaying(SettingsStoreLock::path());
    const bool wasHolder = holders.count(holder) != 0;
    holders.emplace(holder, guardian);
    std::vector<ShortcutChange> changes;
    try {
        ShortcutPlan planning(table, switchedOff, settings);
        changes = plan(planning);
        for (ShortcutChange& change : changes) {
            const bool firstTake =
                findRecord(switchedOff, change.record.schema, change.record.key) == nullptr;
            guarded([&] {
                settings.describeSaved(change.record, firstTake);
                if (firstTake) {
                    change.record.atDefault =
                        settings.isAtDefault(change.record.schema, change.record.key);
                }
            });
        }
    } catch (...) {
        if (!wasHolder) {
            letGo(holder);
        }
        throw;
    }
    take(holder, changes, settings, storeLock, wasHolder);
    std::vector<KeyChord> freed;
    for (const ShortcutChange& change : changes) {
        freed.insert(freed.end(), change.frees.begin(), change.frees.end());
    }
    return freed;
}

// Guards, writes and checks the writes; a failure gives back what this call wrote.
void ShortcutLock::take(Holder holder, const std::vector<ShortcutChange>& changes,
                        IDesktopShortcutSettingsController& settings,
                        const SettingsStoreLock& store, bool wasHolder) {
    if (changes.empty()) {
        return;
    }
    std::vector<GuardedSetting> before = switchedOff;
    std::vector<GuardedSetting> after = switchedOff;
    for (const ShortcutChange& change : changes) {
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
        Written written;
        for (const ShortcutChange& change : changes) {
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
void ShortcutLock::giveBack(Holder holder, const std::vector<ShortcutChange>& changes,
                            std::vector<GuardedSetting> before,
                            IDesktopShortcutSettingsController& settings,
                            const SettingsStoreLock& store, bool wasHolder) {
    std::vector<GuardedSetting> taken;
    for (const ShortcutChange& change : changes) {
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
        restoreSettings(taken, settings, store);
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
    const SettingsStoreLock storeLock = SettingsStoreLock::takenSaying(SettingsStoreLock::path());
    restoreSettings(switchedOff, settings, storeLock);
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
