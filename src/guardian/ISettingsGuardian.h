#pragma once

#include <string>
#include <vector>

namespace korva::platform::Linux {

// One desktop setting that a lock has switched off, and how to give it back.
struct GuardedSetting {
    std::string schema;
    std::string key;
    // A list of strings: its entries as the store prints them, those the lock took, and the
    // list as read before, which places them when they go back. They go back only where the
    // list lacks them, so what another program took or added meanwhile stays as it is.
    bool isList = false;
    std::vector<std::string> entriesBefore;
    std::vector<std::string> entriesTaken;
    // Any other setting: what the lock wrote, as the store prints it, and the value read
    // before. It comes back only while the setting still holds exactly what the lock wrote.
    std::string lockedValue;
    std::string restoredValue;
    // Where the setting's service also saves it in a file, which a restore writes when the
    // service is gone: the file's text for it before the lock, and the text the lock's write
    // leaves there. It comes back only while the file still holds the latter. Empty where the
    // file held nothing for it, or nobody can tell what the write leaves.
    std::string savedBefore;
    std::string savedLocked;
    // The file that holds the setting, or the saved texts above, where its store keeps it in
    // one: found when the lock first took the setting, so that the restore goes to the same
    // place whatever the application's environment says by then. Empty for other stores.
    std::string file;
    // The user's store held no value of its own for the setting before the lock: it read as
    // the desktop's default. Given back while it still holds what the lock left, it is reset
    // rather than written, so that it follows the default again. Only stores that tell set it.
    bool atDefault = false;
    // An action of a store that numbers its actions anew each time it starts (LXQt's global
    // key daemon): its description, which with its shortcut (restoredValue) finds it again
    // where key names another action by then. Empty for other stores.
    std::string description;
};

// A watcher outside this process that restores the guarded settings should the process end
// without restoring them itself (SIGKILL, a crash, the X server lost).
class ISettingsGuardian {
public:
    virtual ~ISettingsGuardian() = default;
    // Hands the watcher everything that is, or is about to be, switched off; replaces what it
    // held before only once the watcher holds the new list. Throws std::runtime_error when no
    // watcher can take it; the one before then guards on.
    virtual void guard(const std::vector<GuardedSetting>& settings) = 0;
    // The process has restored everything itself: the watcher ends without writing.
    virtual void dismiss() = 0;
};

} // namespace korva::platform::Linux
