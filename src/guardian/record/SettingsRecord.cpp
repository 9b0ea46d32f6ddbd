#include "guardian/record/SettingsRecord.h"

#include "guardian/BoundedLock.h"
#include "guardian/LockWaitCall.h"
#include "guardian/record/LoginRepairEntry.h"
#include "guardian/record/PrivateFiles.h"
#include "guardian/record/SettingsRecordText.h"
#include "system/posix/FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

constexpr char moduleFolder[] = "/native-io-manager";
constexpr char recordSuffix[] = ".record";

// A name no other process picks: process ids repeat across PID namespaces and reboots.
std::string uniqueName(const std::string& family) {
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "%s-%08x%08x%s", family.c_str(), random(), random(),
                  recordSuffix);
    return name;
}

// The folder's own lock: a record and the login entry come and go together under it. A holder
// that keeps it past the bound is named, as the store's lock names one, and then passed.
FileDescriptor lockedFolder(const char* folder, FolderWaiter waiter) noexcept {
    static constexpr char goingOn[] = "settings-guard: the record folder's lock is held: "
                                      "removing the record without it\n";
    FileDescriptor descriptor(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        return descriptor;
    }
    if (waiter == FolderWaiter::watcher) {
        if (!lockWithin(descriptor.get(), lockWaitMilliseconds) &&
            write(STDERR_FILENO, goingOn, sizeof goingOn - 1) < 0) {
            // Nothing else to tell it to.
        }
        return descriptor;
    }
    try {
        LockWaitCall::lock(descriptor.get(), folder);
    } catch (const std::exception&) {
        // Out of memory for the line: passed all the same.
    }
    return descriptor;
}

struct DirectoryEntry {
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool holdsRecord(int folder) noexcept {
    alignas(8) char buffer[4096];
    for (;;) {
        const long count = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (count <= 0) {
            // Unreadable counts as holding one: the entry stays for the next look.
            return count < 0;
        }
        for (long at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
            if (isSettingsRecordName(entry->name)) {
                return true;
            }
            at += entry->length;
        }
    }
}

} // namespace

std::string settingsRecordFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return state + std::string(moduleFolder);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        throw std::runtime_error("neither XDG_STATE_HOME nor HOME names a folder");
    }
    return home + std::string("/.local/state") + moduleFolder;
}

std::string madeSettingsRecordFolder() {
    const std::string folder = settingsRecordFolder();
    makeFolders(folder, 0700);
    requirePrivateFolder(folder);
    return folder;
}

bool isPendingSettingsRecordName(const char* name) noexcept {
    const char* pending = std::strstr(name, pendingFileMark);
    const size_t suffix = sizeof recordSuffix - 1;
    return name[0] != '.' && pending != nullptr && pending - name > static_cast<long>(suffix) &&
           std::strncmp(pending - suffix, recordSuffix, suffix) == 0;
}

bool isSettingsRecordName(const char* name) noexcept {
    const size_t length = std::strlen(name);
    const size_t suffix = sizeof recordSuffix - 1;
    return name[0] != '.' && length > suffix &&
           std::strcmp(name + length - suffix, recordSuffix) == 0;
}

SettingsRecord::SettingsRecord(std::string family) : family(std::move(family)) {}

std::unique_ptr<PendingFile> SettingsRecord::prepare(const std::vector<GuardedSetting>& settings) {
    // Where the first record went, the later ones go, whatever the environment says since.
    if (recordPath.empty()) {
        const std::string folder = madeSettingsRecordFolder();
        const std::string entry = loginRepairEntryPath();
        folderPath = folder;
        entryPath = entry;
        recordPath = folder + "/" + uniqueName(family);
    }
    return std::make_unique<PendingFile>(recordPath, printSettingsRecord({family, settings}), 0600);
}

void SettingsRecord::commit(PendingFile& pending) {
    const FileDescriptor folderLock = lockedFolder(folderPath.c_str(), FolderWaiter::process);
    writeLoginRepairEntry(entryPath);
    file = pending.commit();
}

void SettingsRecord::remove() noexcept {
    if (!file.isOpen()) {
        return;
    }
    removeSettingsRecord(recordPath.c_str(), file.get(), folderPath.c_str(), entryPath.c_str(),
                         FolderWaiter::process);
    file.reset();
}

void removeSettingsRecord(const char* recordPath, int recordDescriptor, const char* folder,
                          const char* entryPath, FolderWaiter waiter) noexcept {
    const FileDescriptor folderLock = lockedFolder(folder, waiter);
    struct stat held {};
    struct stat named {};
    if (statusOf(recordDescriptor, held) == 0 && statusOf(recordPath, named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        unlink(recordPath);
    }
    if (folderLock.isOpen() && !holdsRecord(folderLock.get())) {
        unlink(entryPath);
    }
}

void removeLoginEntryWithoutRecord(const char* folder, const char* entryPath) noexcept {
    const FileDescriptor folderLock = lockedFolder(folder, FolderWaiter::process);
    if (!folderLock.isOpen() || !holdsRecord(folderLock.get())) {
        unlink(entryPath);
    }
}

} // namespace korva::platform::Linux
