#include "guardian/record/RecordRepair.h"

#include "guardian/LockWaitCall.h"
#include "guardian/record/LoginRepairEntry.h"
#include "guardian/record/SettingsRecord.h"
#include "guardian/record/SettingsRecordText.h"
#include "system/posix/FileDescriptor.h"
#include "system/posix/FileStatus.h"
#include "system/posix/RetryWhenInterrupted.h"
#include "util/Diagnostics.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korva::platform::Linux {

namespace {

constexpr char linePrefix[] = "SettingsRecord => ";
// Far more than any lock's record.
constexpr off_t longestRecord = 4 << 20;

void say(const std::string& line) { writeDiagnosticLine(linePrefix + line); }

std::vector<std::string> namesIn(const std::string& folder, bool (*wanted)(const char*) noexcept) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), &closedir);
    if (!listing) {
        return names;
    }
    while (const dirent* entry = readdir(listing.get())) {
        if (wanted(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(int descriptor, off_t size) {
    std::string text(static_cast<size_t>(size), '\0');
    size_t read = 0;
    while (read < text.size()) {
        const ssize_t count =
            pread(descriptor, text.data() + read, text.size() - read, static_cast<off_t>(read));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw std::runtime_error(std::string("cannot be read: ") + std::strerror(errno));
        }
        read += static_cast<size_t>(count);
    }
    return text;
}

// A record that a process ended before putting in place, and so before switching anything off:
// nothing to give back from it.
void removeIfUnheld(const std::string& path) {
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat held {};
    struct stat named {};
    if (file.isOpen() && flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
        statusOf(file.get(), held) == 0 && statusOf(path.c_str(), named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
        unlink(path.c_str());
    }
}

// In a child process of its own, as a watcher runs it: the restore is made for a forked process,
// and where the session's bus is gone it points its own environment at a bus of its own,
// which must not become this process's.
bool runApart(IPreparedRestore& restore) {
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        _exit(restore.run() ? 0 : 1);
    }
    int status = 0;
    if (retryWhenInterrupted([&] { return waitpid(child, &status, 0); }) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void setAside(const std::string& path, const std::string& why) {
    const std::string aside = path.substr(0, path.size() - std::strlen(".record")) + ".refused";
    rename(path.c_str(), aside.c_str());
    say("Refused the record " + path + ": " + why + "; nothing was given back from it, and it " +
        "is kept as " + aside);
}

void repairOne(const std::string& folder, const std::string& path,
               const RestoreFamily* familiesBegin, const RestoreFamily* familiesEnd,
               const std::string& entryPath) {
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) {
        // Gone meanwhile (given back by another process), or a link: no record of this module's.
        return;
    }
    struct stat status {};
    if (statusOf(file.get(), status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid()) {
        say("Refused " + path + ": it is not a file of this user's; it is left as it is");
        return;
    }
    // Held by a live owner or its watcher: theirs to give back.
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    struct stat named {};
    if (statusOf(path.c_str(), named) != 0 || named.st_ino != status.st_ino ||
        named.st_dev != status.st_dev) {
        return;
    }
    SettingsRecordContent content;
    try {
        if (status.st_size > longestRecord) {
            throw std::runtime_error("the record is longer than any lock writes");
        }
        content = parseSettingsRecord(contentOf(file.get(), status.st_size));
    } catch (const std::exception& error) {
        setAside(path, error.what());
        return;
    }
    const RestoreFamily* family =
        std::find_if(familiesBegin, familiesEnd, [&](const RestoreFamily& candidate) {
            return content.family == candidate.name;
        });
    if (family == familiesEnd) {
        setAside(path, "it names a restore this module does not know: " + content.family);
        return;
    }
    std::unique_ptr<IPreparedRestore> restore;
    try {
        restore = family->prepare(content.settings);
    } catch (const std::exception& error) {
        say("Cannot give back the settings of " + path + " yet: " + error.what() +
            "; the record stays for the next try");
        return;
    }
    if (!runApart(*restore)) {
        say("Could not give back all the settings of " + path +
            " (the settings store failed or did not answer); the record stays for the next try");
        return;
    }
    removeSettingsRecord(path.c_str(), file.get(), folder.c_str(), entryPath.c_str(),
                         FolderWaiter::process);
    say("Gave back " + std::to_string(content.settings.size()) +
        " settings that a process left switched off when it ended with its watcher (" + path + ")");
}

} // namespace

void repairLeftSettings(const RestoreFamily* familiesBegin, const RestoreFamily* familiesEnd) {
    const LockWaitCall lockWaits;
    try {
        const std::string folder = settingsRecordFolder();
        const std::string entryPath = loginRepairEntryPath();
        for (const std::string& name : namesIn(folder, &isPendingSettingsRecordName)) {
            removeIfUnheld(folder + "/" + name);
        }
        for (const std::string& name : namesIn(folder, &isSettingsRecordName)) {
            repairOne(folder, folder + "/" + name, familiesBegin, familiesEnd, entryPath);
        }
        // Left by an end between a record's removal and the entry's.
        removeLoginEntryWithoutRecord(folder.c_str(), entryPath.c_str());
    } catch (const std::exception& error) {
        say(std::string("Cannot look for settings left switched off: ") + error.what());
    }
}

} // namespace korva::platform::Linux
