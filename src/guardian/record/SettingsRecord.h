#pragma once

#include "guardian/ISettingsGuardian.h"
#include "guardian/record/PrivateFiles.h"
#include "system/posix/FileDescriptor.h"

#include <memory>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The folder of this module's records: in the user's state folder ($XDG_STATE_HOME, else
// ~/.local/state). Throws std::runtime_error where neither is known.
std::string settingsRecordFolder();

// The same, made where it is missing: a folder of the user's alone (mode 0700), or it throws.
std::string madeSettingsRecordFolder();

// A file that outlasts the process and its watcher, holding what a lock will give back: the
// same list the watcher holds, written before any setting is switched off and removed once
// everything is back. While its owner or its watcher lives, they hold a lock on it, so whoever
// can take that lock knows both are gone and may give the settings back from it.
class SettingsRecord {
public:
    // The record of this process for the settings that family's restore gives back.
    explicit SettingsRecord(std::string family);

    // The record of settings, written in full, synced, private to the user, open and locked,
    // but not in place yet: the watcher forked now keeps it, so that whoever finds it in place
    // finds it held. Throws std::runtime_error, and the record before stays, when it cannot
    // be written.
    std::unique_ptr<PendingFile> prepare(const std::vector<GuardedSetting>& settings);

    // Puts the prepared record in the old one's place, the entry that repairs at the next
    // login first. Throws std::runtime_error, and the record before stays, when it cannot.
    void commit(PendingFile& pending);

    // Removes the record, and the login entry once no record is left. Never throws.
    void remove() noexcept;

    // The open, locked record, or -1 while there is none.
    int descriptor() const { return file.get(); }
    const std::string& path() const { return recordPath; }
    const std::string& folder() const { return folderPath; }
    const std::string& loginEntry() const { return entryPath; }

private:
    std::string family;
    std::string folderPath;
    std::string recordPath;
    std::string entryPath;
    FileDescriptor file;
};

// Who waits for the record folder's lock: this process, which names a holder that keeps it
// past the bound once in a call (see LockWaitCall); or a watcher, a fork of a multi-threaded
// process, which uses system calls alone and says only that it goes on, on standard error.
enum class FolderWaiter { process, watcher };

// Removes the record at recordPath where it is still the file that recordDescriptor has open,
// then the login entry at entryPath once folder holds no record.
void removeSettingsRecord(const char* recordPath, int recordDescriptor, const char* folder,
                          const char* entryPath, FolderWaiter waiter) noexcept;

// Removes the login entry at entryPath where folder holds no record (or is not there).
void removeLoginEntryWithoutRecord(const char* folder, const char* entryPath) noexcept;

// Whether name is a record's, as the folder lists it; and a record's not put in place yet.
bool isPendingSettingsRecordName(const char* name) noexcept;
bool isSettingsRecordName(const char* name) noexcept;

} // namespace korva::platform::Linux
