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

namespace {

// The record among records of the same setting as like; the end where there is none.
std::vector<GuardedSetting>::iterator sameSetting(std::vector<GuardedSetting>& records,
                                                  const GuardedSetting& like) {
    return std::find_if(records.begin(), records.end(), [&](const GuardedSetting& record) {
        return record.schema == like.schema && record.key == like.key;
    });
}

} // namespace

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
    // What may still be off after a failed operation is planned as not taken yet: its write
    // may have been lost.
    std::vector<GuardedSetting> taken;
    std::copy_if(switchedOff.begin(), switchedOff.end(), std::back_inserter(taken),
                 [&](const GuardedSetting& record) { return !isUnconfirmed(record); });
    std::vector<ShortcutChange> changes;
    try {
        ShortcutPlan planning(table, taken, settings);
        changes = plan(planning);
        for (ShortcutChange& change : changes) {
            const bool firstTake =
                findRecord(taken, change.record.schema, change.record.key) == nullptr;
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
        const auto known = sameSetting(after, change.record);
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

    Written written;
    try {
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
        giveBack(holder, changes, written, std::move(before), settings, store, wasHolder);
        throw;
    }
    for (const auto& [record, value] : written) {
        unconfirmed.erase({record->schema, record->key});
    }
}

// What changes took, back; on success the records are as before them, but for what written
// holds and the give-back left as it was: that may still be off. When the give-back fails,
// everything stays recorded and guarded for the next restore.
void ShortcutLock::giveBack(Holder holder, const std::vector<ShortcutChange>& changes,
                            const Written& written, std::vector<GuardedSetting> before,
                            IDesktopShortcutSettingsController& settings,
                            const SettingsStoreLock& store, bool wasHolder) {
    std::vector<GuardedSetting> taken;
    // Taken anew, and planned as such, after an earlier failure.
    std::set<std::pair<std::string, std::string>> retaken;
    for (const ShortcutChange& change : changes) {
        GuardedSetting record = change.record;
        const GuardedSetting* known = findRecord(before, record.schema, record.key);
        if (known && isUnconfirmed(*known)) {
            retaken.emplace(record.schema, record.key);
        } else if (known) {
            // Only what this call took.
            record.entriesTaken.erase(record.entriesTaken.begin(),
                                      record.entriesTaken.begin() + known->entriesTaken.size());
        }
        taken.push_back(std::move(record));
    }
    std::set<std::pair<std::string, std::string>> wrote;
    for (const auto& [record, value] : written) {
        wrote.emplace(record->schema, record->key);
        unconfirmed.emplace(record->schema, record->key);
    }
    std::vector<const GuardedSetting*> left;
    try {
        left = restoreSettings(taken, settings, store);
    } catch (const std::exception&) {
        return;
    }
    for (const GuardedSetting& record : taken) {
        if (std::find(left.begin(), left.end(), &record) == left.end()) {
            unconfirmed.erase({record.schema, record.key});
            if (retaken.count({record.schema, record.key}) != 0) {
                before.erase(sameSetting(before, record));
            }
        } else if (wrote.count({record.schema, record.key}) != 0) {
            // All that is recorded of it, what earlier calls took included.
            const GuardedSetting& whole = *findRecord(switchedOff, record.schema, record.key);
            const auto known = sameSetting(before, record);
            if (known == before.end()) {
                before.push_back(whole);
            } else {
                *known = whole;
            }
        }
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

bool ShortcutLock::isUnconfirmed(const GuardedSetting& record) const {
    return unconfirmed.count({record.schema, record.key}) != 0;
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
    const std::vector<const GuardedSetting*> left =
        restoreSettings(switchedOff, settings, storeLock);
    // What was written back is back; what was left as it was is back too, unless no write of
    // it was ever seen kept.
    std::vector<GuardedSetting> kept;
    for (const GuardedSetting& record : switchedOff) {
        if (std::find(left.begin(), left.end(), &record) == left.end()) {
            unconfirmed.erase({record.schema, record.key});
        } else if (isUnconfirmed(record)) {
            kept.push_back(record);
        }
    }
    switchedOff = std::move(kept);
    if (switchedOff.empty()) {
        dismissAll();
    } else {
        try {
            guardAll(switchedOff);
        } catch (const std::exception&) {
            // The watchers guard more than is off, which they restore only where it is missing.
        }
        for (const auto& [other, guardian] : holders) {
            keep(guardian);
        }
    }
    holders.clear();
}

// A guardian no other holder shares has nothing left to guard for this lock, unless
// something may still be off that nobody could give back.
void ShortcutLock::letGo(Holder holder) {
    const auto holding = holders.find(holder);
    const std::shared_ptr<ISettingsGuardian> guardian = holding->second;
    holders.erase(holding);
    const bool shared = std::any_of(holders.begin(), holders.end(),
                                    [&](const auto& other) { return other.second == guardian; });
    if (!guardian || shared) {
        return;
    }
    if (unconfirmed.empty()) {
        guardian->dismiss();
    } else {
        keep(guardian);
    }
}

void ShortcutLock::keep(const std::shared_ptr<ISettingsGuardian>& guardian) {
    if (guardian && std::find(keeping.begin(), keeping.end(), guardian) == keeping.end()) {
        keeping.push_back(guardian);
    }
}

// Holders may share a guardian, and a kept one may be a holder's again: each is told once.
void ShortcutLock::forEachGuardian(const std::function<void(ISettingsGuardian&)>& tell) const {
    std::set<ISettingsGuardian*> told;
    for (const auto& [holder, guardian] : holders) {
        if (guardian && told.insert(guardian.get()).second) {
            tell(*guardian);
        }
    }
    for (const auto& guardian : keeping) {
        if (told.insert(guardian.get()).second) {
            tell(*guardian);
        }
    }
}

void ShortcutLock::guardAll(const std::vector<GuardedSetting>& settings) const {
    forEachGuardian([&](ISettingsGuardian& guardian) { guardian.guard(settings); });
}

// Everything is back.
void ShortcutLock::dismissAll() {
    forEachGuardian([](ISettingsGuardian& guardian) { guardian.dismiss(); });
    keeping.clear();
}

} // namespace korva::platform::Linux
