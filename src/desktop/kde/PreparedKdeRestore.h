#pragma once

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/PreparedCommand.h"
#include "guardian/SessionDaemon.h"
#include "guardian/SettingRestore.h"

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// Where a KDE settings file's entries are to the guardian: the settings of schema are entries
// of group in the file each setting names (as the lock found it), each setting's key the
// entry's key. Each reads as "" where the file has no such entry, else "=" and its value.
struct KdeSettingsFile {
    std::string schema;
    std::string group;
};

// How kglobalaccel names the shortcuts of this module's portal sessions: their components'
// names begin with componentPrefix, and a live session's engine holds the bus name
// busNamePrefix and the component's name. In a Flatpak sandbox (appId not empty) KDE puts the
// application id in front of the component's name, and the engine holds its bus name under it:
// "{appId}.{busNamePrefix}{component without the id}".
struct KdePortalSessions {
    std::string componentPrefix;
    std::string busNamePrefix;
    std::string appId = {};
};

// The restore of KDE's guarded settings, through programs run with execve, never a shell:
// kglobalaccel's (each schema a component, each key an action, each value its Qt key codes
// printed as a list of strings) through gdbus, reading with shortcut and writing with
// setForeignShortcut; the file's entries through kreadconfig5 and kwriteconfig5, after which
// KWin is asked through gdbus to read its settings again. kglobalaccel gives a key to an action
// only while no other holds it, and keeps a portal session's shortcut after the session ended:
// a key taken that a portal session of a process now gone holds (the watched process's own,
// under the portal engine) is first unregistered from it. While kglobalaccel is not on the bus
// (lost with the X server, or killed), an action with saved texts gets its text before the lock
// back in kglobalaccel's file (the one the setting names), which kglobalaccel reads when it
// starts, where the file still holds what the lock left. kglobalaccel5 saves its file some
// 500 ms after a change and not as it ends: the file is read once the kglobalaccel5 the lock
// met has ended, or has had the time to save.
class PreparedKdeRestore : public IPreparedRestore {
public:
    // Throws std::runtime_error when a program it needs is not on the PATH, or a setting's
    // value is too long to give back (requireRestorable).
    PreparedKdeRestore(const std::vector<GuardedSetting>& settings, const KdeSettingsFile& file,
                       const KdePortalSessions& sessions);

    PreparedKdeRestore(const PreparedKdeRestore&) = delete;
    PreparedKdeRestore& operator=(const PreparedKdeRestore&) = delete;

    // Holding the settings store's lock, reads each setting and writes it where its rule asks
    // for a write. A setting that cannot be read is left as it is. Done where every write
    // succeeded.
    bool run() noexcept override;
    // Learns which process kglobalaccel5 is.
    void meetSession() noexcept override;

private:
    struct Step {
        SettingRestore rule;
        bool inFile;
        PreparedCommand read;
        // The value goes in the last argument.
        PreparedCommand write;
        // The file's entry removed.
        PreparedCommand remove;
        // kglobalaccel's file's entry, read and written back; none where the setting has no
        // saved texts.
        std::string_view savedLocked = {};
        PreparedCommand savedRead = {};
        PreparedCommand savedWrite = {};
    };

    bool readCurrent(Step& step, size_t& length) noexcept;
    void freeFromEndedSessions(PreparedCommand& holders) noexcept;
    bool sessionIsLive(std::string_view component) noexcept;
    bool askNameHasOwner(std::string_view prefix, std::string_view name, bool& owned) noexcept;
    void restoreSaved(Step& step) noexcept;
    // False where the write failed.
    bool write(Step& step, std::string_view restored) noexcept;

    std::string storeLockPath;
    SessionDaemon globalAccel;
    // kglobalaccel5 as the watcher met it; -1 for none known.
    pid_t sessionGlobalAccel = -1;
    PreparedCommand reconfigure;
    KdePortalSessions sessions;
    // What a live session's bus name begins with.
    std::string liveBusNamePrefix;
    // For each key taken from kglobalaccel: who holds it. The bus name asked for and the
    // component and action unregistered go in the last arguments, from the buffers below.
    std::vector<PreparedCommand> owners;
    PreparedCommand nameHasOwner;
    PreparedCommand unregister;
    std::vector<char> busName;
    std::vector<char> component;
    std::vector<char> action;
    // The rules of the steps look into these.
    std::vector<GuardedSetting> settings;
    std::vector<Step> steps;
    std::vector<char> output;
    // What a setting reads as, in the terms of the rule.
    std::vector<char> current;
    RestoreScratch scratch;
    ValueSlot value;
};

} // namespace korva::platform::Linux
