/*
 * Switches GNOME shortcuts off for the holders of a shared lock and puts them back when the last
 * holder lets go. switchOff() handles the fixed table of settings, while switchOffShortcutsOn()
 * takes the accelerators on given chords out of the other lists. Both record in switchedOff what
 * the lock left in a setting and what to restore, and release() works that record off from the
 * front. One mutex covers these three operations. The guardians receive the record after a change,
 * also when the operation then fails.
 */
#include "desktop/GnomeShortcutLock.h"

#include "desktop/GVariantStringList.h"
#include "desktop/GnomeSchemas.h"
#include "desktop/GtkAccelerator.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

using Listing = std::map<std::string, std::string>;

[[noreturn]] void reportAndThrow(const std::string& message) {
    writeDiagnosticLine(message);
    throw std::runtime_error(message);
}

std::string readFailure(const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to read Gnome keyboard shortcuts. Error: " << what;
    return message.str();
}

std::string disableFailure(const std::string& schema, const std::string& key, const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to disable keyboard shortcut: " << schema << " " << key
            << " . Error:" << what;
    return message.str();
}

std::string enableFailure(const GuardedSetting& setting, const char* what) {
    std::ostringstream message;
    if (setting.resetToDefault) {
        message << "[IOManager] Failed to reset keyboard shortcut: " << setting.schema << " "
                << setting.key << " . Error: " << what;
    } else {
        message << "[IOManager] Failed to set keyboard shortcut: " << setting.schema << " "
                << setting.key << " " << setting.restoredValue << " . Error: " << what;
    }
    return message.str();
}

Listing readSchema(IDesktopShortcutSettingsController& settings, const std::string& schema) {
    try {
        return settings.getKeyboardShortcutBindings(schema);
    } catch (const std::exception& error) {
        reportAndThrow(readFailure(error.what()));
    }
}

// The schema's listing, read on its first use: each schema is read once per operation.
const Listing& readOnce(std::map<std::string, Listing>& read,
                        IDesktopShortcutSettingsController& settings, const std::string& schema) {
    // The returned reference stays valid while other schemas are added, as a std::map does not
    // move its entries. A read that throws stores nothing.
    auto found = read.find(schema);
    if (found == read.end()) {
        found = read.emplace(schema, readSchema(settings, schema)).first;
    }
    return found->second;
}

// Keeps switchOffShortcutsOn() away from the settings switchOff() handles, which have a disabled
// value and a reset rule of their own.
bool isOneOfTheFive(const std::string& schema, const std::string& key) {
    return std::any_of(std::begin(gnomeShortcutKeybindings), std::end(gnomeShortcutKeybindings),
                       [&](const GnomeShortcutKeybinding& binding) {
                           return schema == binding.schema && key == binding.key;
                       });
}

// Keys go into a command line unquoted: only GSettings' own key alphabet may.
bool isPlainKeyName(const std::string& key) {
    // The test for empty is needed because all_of() is true for an empty name.
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool collides(const std::string& accelerator, const std::vector<KeyChord>& chords) {
    // An accelerator the parser cannot read collides with nothing and so stays in its list.
    const std::optional<KeyChord> chord = parseGtkAccelerator(accelerator);
    return chord && std::any_of(chords.begin(), chords.end(),
                                [&](const KeyChord& bound) { return sameChord(*chord, bound); });
}

// The list without its accelerators on chords, as gsettings prints it; nothing when the value
// is no list of strings or loses nothing.
std::optional<std::string> withoutCollisions(const std::string& value,
                                             const std::vector<KeyChord>& chords) {
    const std::optional<std::vector<std::string>> accelerators = parseStringList(value);
    if (!accelerators) {
        return std::nullopt;
    }
    std::vector<std::string> kept;
    for (const std::string& accelerator : *accelerators) {
        if (!collides(accelerator, chords)) {
            kept.push_back(accelerator);
        }
    }
    // Entries are only ever left out, so equal sizes mean an unchanged list and the caller writes
    // nothing. With "['<Super>a', '<Alt>F1']" and a chord on Alt+F1, one of two entries is kept
    // and "['<Super>a']" is returned.
    if (kept.size() == accelerators->size()) {
        return std::nullopt;
    }
    return printStringList(kept);
}

// Whether another process's lock holds GNOME's settings, asked of the guardian the first
// time it matters. Without a guardian nobody can tell, and nothing is assumed.
bool anotherLockHolds(const std::shared_ptr<ISettingsGuardian>& guardian,
                      std::optional<bool>& asked) {
    // The caller keeps the answer, so one switchOff() call judges all its settings by the same
    // one.
    if (!asked) {
        asked = guardian != nullptr && guardian->anotherLockIsGuarded();
    }
    return *asked;
}

} // namespace

GnomeShortcutLock& GnomeShortcutLock::processWide() {
    // Never destroyed: exit() runs the static destructors while another thread may
    // still be inside a lock or unlock.
    static GnomeShortcutLock* const lock = std::make_unique<GnomeShortcutLock>().release();
    return *lock;
}

void GnomeShortcutLock::switchOff(Holder holder, IDesktopShortcutSettingsController& settings,
                                  const std::shared_ptr<ISettingsGuardian>& guardian) {
    std::lock_guard<std::mutex> guard(mutex);
    // Registered before any write, so that a failure halfway still finds this holder's guardian to
    // tell, and a later release() by this holder can restore what was written.
    hold(holder, guardian);
    std::map<std::string, Listing> read;
    std::optional<bool> anotherLock; // asked once, and only when needed
    tellingGuardians([&](bool& changed) {
        for (const GnomeShortcutKeybinding& binding : gnomeShortcutKeybindings) {
            // Already recorded by an earlier call: reading it again would take the lock's own
            // disabled value for the one to restore.
            if (findSwitchedOff(binding.schema, binding.key) != nullptr) {
                continue;
            }
            const Listing& listing = readOnce(read, settings, binding.schema);
            const auto current = listing.find(binding.key);
            if (current == listing.end()) {
                continue; // not installed here
            }
            // Compared with the printed text, not with the value written: a list is written as
            // "[]" but read back as "@as []".
            const bool foundDisabled = current->second == binding.disabledText;
            // Off already because another application's lock holds it: that one gives it
            // back, and a reset from here, should this one end first, would lose the user's
            // own value, which only the other one knows.
            if (foundDisabled && anotherLockHolds(guardian, anotherLock)) {
                continue;
            }
            // Already off (GNOME 43 ships two of the lists empty): one gsettings run less.
            if (!foundDisabled) {
                try {
                    settings.setKeyboardShortcutBinding(binding.schema, binding.key,
                                                        binding.disabledValue);
                } catch (const std::exception& error) {
                    reportAndThrow(disableFailure(binding.schema, binding.key, error.what()));
                }
            }
            // Recorded only once the write has succeeded. For example, switch-windows found as
            // "@as []" gets no write but is recorded with the reset flag true, so release() gives
            // it the schema's default; overlay-key found as "''" is recorded with false and gets
            // "''" back.
            switchedOff.push_back({binding.schema, binding.key, binding.disabledText,
                                   current->second,
                                   foundDisabled && binding.resetWhenFoundDisabled});
            changed = true;
        }
    });
}

void GnomeShortcutLock::switchOffShortcutsOn(Holder holder, const std::vector<KeyChord>& chords,
                                             IDesktopShortcutSettingsController& settings,
                                             const std::shared_ptr<ISettingsGuardian>& guardian) {
    std::lock_guard<std::mutex> guard(mutex);
    hold(holder, guardian);
    // Comes after hold(): a caller without chords still counts as a holder and must release.
    if (chords.empty()) {
        return;
    }
    tellingGuardians([&](bool& changed) {
        for (const char* schema : keybindingSchemas) {
            // Read anew on each call, so value already lacks what earlier calls took out, and
            // further chords are taken from the shortened list.
            for (const auto& [key, value] : readSchema(settings, schema)) {
                if (isOneOfTheFive(schema, key) || !isPlainKeyName(key)) {
                    continue;
                }
                const std::optional<std::string> lockedValue = withoutCollisions(value, chords);
                if (!lockedValue) {
                    continue;
                }
                try {
                    settings.setKeyboardShortcutBinding(schema, key, *lockedValue);
                } catch (const std::exception& error) {
                    reportAndThrow(disableFailure(schema, key, error.what()));
                }
                // A setting has one entry, however often it is shortened. If a first call turned a
                // list of a, b and c into b and c, and a second call takes out b, lockedValue
                // becomes the list of c alone while restoredValue remains all three.
                GuardedSetting* known = findSwitchedOff(schema, key);
                if (known == nullptr) {
                    switchedOff.push_back({schema, key, *lockedValue, value, false});
                } else {
                    // Changed by someone else since this lock's earlier write: theirs is
                    // what comes back.
                    if (known->lockedValue != value) {
                        known->restoredValue = value;
                    }
                    known->lockedValue = *lockedValue;
                }
                changed = true;
            }
        }
    });
}

void GnomeShortcutLock::release(Holder holder, IDesktopShortcutSettingsController& settings) {
    std::lock_guard<std::mutex> guard(mutex);
    const auto holding = holders.find(holder);
    // A holder that never locked, or has already released, changes nothing, so releasing twice
    // does no harm.
    if (holding == holders.end()) {
        return;
    }
    if (holders.size() > 1) {
        // Copied first, because erase() destroys the entry that holding points to. The settings
        // themselves stay off for the remaining holders.
        const std::shared_ptr<ISettingsGuardian> guardian = holding->second;
        holders.erase(holding);
        const bool shared = std::any_of(holders.begin(), holders.end(), [&](const auto& other) {
            return other.second == guardian;
        });
        if (guardian && !shared) {
            guardian->dismiss(); // the holders left guard the same settings
        }
        return;
    }
    try {
        restoreAll(settings);
    } catch (...) {
        // restoreAll() has dropped the settings it dealt with, so the guardians now get just the
        // rest. The holder stays registered, which lets a later release() try again.
        guardAll();
        throw;
    }
    // Must precede the clearing of holders, through which the guardians are found.
    dismissAll();
    holders.clear();
}

void GnomeShortcutLock::hold(Holder holder, const std::shared_ptr<ISettingsGuardian>& guardian) {
    // A holder that locks again keeps its entry and its first guardian, so the two switching
    // operations of one lock count as one holder.
    holders.emplace(holder, guardian);
}

// Use the pointer before switchedOff next gains or loses an entry, which may move the others.
GuardedSetting* GnomeShortcutLock::findSwitchedOff(const std::string& schema,
                                                   const std::string& key) {
    const auto found =
        std::find_if(switchedOff.begin(), switchedOff.end(), [&](const GuardedSetting& setting) {
            return setting.schema == schema && setting.key == key;
        });
    return found == switchedOff.end() ? nullptr : &*found;
}

// Each schema is read once, right before its first setting is restored.
void GnomeShortcutLock::restoreAll(IDesktopShortcutSettingsController& settings) {
    std::map<std::string, Listing> read;
    // An entry leaves the record only after it has been dealt with, so a failure keeps the failed
    // setting and those behind it for another attempt.
    while (!switchedOff.empty()) {
        const GuardedSetting& setting = switchedOff.front();
        const Listing& listing = readOnce(read, settings, setting.schema);
        const auto current = listing.find(setting.key);
        // A value changed by someone else during the lock is left alone: if the lock left "@as []"
        // and the key now reads "['<Alt>Tab']", nothing is written. A key no longer listed is
        // passed over too. Both still leave the record.
        if (current != listing.end() && current->second == setting.lockedValue) {
            try {
                if (setting.resetToDefault) {
                    settings.resetKeyboardShortcutBinding(setting.schema, setting.key);
                } else {
                    settings.setKeyboardShortcutBinding(setting.schema, setting.key,
                                                        setting.restoredValue);
                }
            } catch (const std::exception& error) {
                reportAndThrow(enableFailure(setting, error.what()));
            }
        }
        // Ends the life of what setting refers to, so nothing below may use it.
        switchedOff.erase(switchedOff.begin());
    }
}

// The work sets changed as soon as it has altered the record. The guardians are told once at the
// end instead of once per setting, and also before an exception travels on, since the settings
// written up to then are already off.
void GnomeShortcutLock::tellingGuardians(const std::function<void(bool& changed)>& work) {
    bool changed = false;
    try {
        work(changed);
    } catch (...) {
        if (changed) {
            guardAll();
        }
        throw;
    }
    if (changed) {
        guardAll();
    }
}

void GnomeShortcutLock::guardAll() const {
    if (!switchedOff.empty()) {
        // Hands over the whole record, not just the latest change.
        forEachGuardian([this](ISettingsGuardian& guardian) { guardian.guard(switchedOff); });
    }
}

void GnomeShortcutLock::dismissAll() const {
    forEachGuardian([](ISettingsGuardian& guardian) { guardian.dismiss(); });
}

// Holders may share a guardian: each is told once.
void GnomeShortcutLock::forEachGuardian(
    const std::function<void(ISettingsGuardian&)>& action) const {
    std::set<ISettingsGuardian*> told;
    for (const auto& [holder, guardian] : holders) {
        // A holder may have no guardian. For one already told, insert() reports false and the
        // action is skipped.
        if (guardian && told.insert(guardian.get()).second) {
            action(*guardian);
        }
    }
}

} // namespace korva::platform::Linux
