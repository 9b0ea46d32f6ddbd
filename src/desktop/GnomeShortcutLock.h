#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/KeyChord.h"
#include "system/ISettingsGuardian.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace korva::platform::Linux {

// What this process's keyboard lock has switched off in GNOME's settings. The desktop's
// settings belong to the whole process, so all GNOME shortcut managers of a process (worker
// threads included) share one: the first holder switches the settings off, the last one to let
// go restores them. A restore writes a setting back only while it still holds what the lock
// wrote, so a change made meanwhile by the user or another program stays.
//
// Every operation runs under one mutex and prints its failure line before it throws the same
// text; what was switched off before a failure stays recorded for the next restore.
class GnomeShortcutLock {
public:
    // Whoever holds the lock: a manager, by its address.
    using Holder = const void*;

    static GnomeShortcutLock& processWide();

    // Makes holder a holder and switches off the five settings not switched off yet.
    void switchOff(Holder holder, IDesktopShortcutSettingsController& settings,
                   const std::shared_ptr<ISettingsGuardian>& guardian);
    // Makes holder a holder and takes from GNOME's keybinding lists every accelerator that is
    // one of chords.
    void switchOffShortcutsOn(Holder holder, const std::vector<KeyChord>& chords,
                              IDesktopShortcutSettingsController& settings,
                              const std::shared_ptr<ISettingsGuardian>& guardian);
    // Lets go of holder's hold, and restores everything when it was the last one. Does nothing
    // for one that holds nothing. A failed restore keeps holder a holder, so a later call
    // restores what is left.
    void release(Holder holder, IDesktopShortcutSettingsController& settings);

private:
    void hold(Holder holder, const std::shared_ptr<ISettingsGuardian>& guardian);
    GuardedSetting* findSwitchedOff(const std::string& schema, const std::string& key);
    void restoreAll(IDesktopShortcutSettingsController& settings);
    // Runs work, which notes whether it switched something off; the guardians then hear of
    // everything now off, also when work fails half-way.
    void tellingGuardians(const std::function<void(bool& changed)>& work);
    void guardAll() const;
    void dismissAll() const;
    void forEachGuardian(const std::function<void(ISettingsGuardian&)>& action) const;

    std::mutex mutex;
    std::map<Holder, std::shared_ptr<ISettingsGuardian>> holders;
    // In the order they were switched off, which is the order they are restored in.
    std::vector<GuardedSetting> switchedOff;
};

} // namespace korva::platform::Linux
