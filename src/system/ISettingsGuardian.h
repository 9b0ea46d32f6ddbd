#pragma once

#include <string>
#include <vector>

namespace korva::platform::Linux {

// One desktop setting that a lock has switched off, and how to give it back.
struct GuardedSetting {
    std::string schema;
    std::string key;
    // What the lock wrote, as "gsettings get" prints it: a restore happens only while the
    // setting still holds exactly this, so a change made meanwhile by someone else stays.
    std::string lockedValue;
    // Written back with "gsettings set" unless resetToDefault is set.
    std::string restoredValue;
    // Restored with "gsettings reset": the schema's (or the distribution's) default.
    bool resetToDefault = false;
};

// A watcher outside this process that restores the guarded settings should the process end
// without restoring them itself (SIGKILL, a crash, the X server lost).
class ISettingsGuardian {
public:
    virtual ~ISettingsGuardian() = default;
    // Hands the watcher everything that is switched off now; replaces what it held before.
    virtual void guard(const std::vector<GuardedSetting>& settings) = 0;
    // The process has restored everything itself: the watcher ends without writing.
    virtual void dismiss() = 0;
    // Whether another process of this user has its watcher running: that process holds a lock
    // and will restore what it switched off itself. False when it cannot be told.
    virtual bool anotherLockIsGuarded() = 0;
};

} // namespace korva::platform::Linux
