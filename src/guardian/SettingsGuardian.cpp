#include "guardian/SettingsGuardian.h"

#include "guardian/SettingsStoreLock.h"
#include "util/Diagnostics.h"

#include <exception>
#include <string>

namespace korva::platform::Linux {

namespace {

// The watcher's restore, and then the record's removal once everything is back.
class RecordedRestore : public IPreparedRestore {
public:
    // pending: the record the watcher keeps, or null for none.
    RecordedRestore(std::unique_ptr<IPreparedRestore> restore, const SettingsRecord& record,
                    const PendingFile* pending)
        : restore(std::move(restore)), recordPath(record.path()), folder(record.folder()),
          entryPath(record.loginEntry()), storeLockPath(SettingsStoreLock::path()),
          descriptor(pending ? pending->descriptor() : -1) {}

    // A restore that had to pass a holder of the store's lock may have read before that
    // holder's last write (a write of the dead process's own, still under way): once it lets
    // go, the restore runs again. So does one that could not write, in case it was that.
    bool run() noexcept override {
        bool gaveBackAll = restore->run();
        if (!gaveBackAll) {
            SettingsStoreLock::waitForTurn(storeLockPath.c_str());
            gaveBackAll = restore->run();
        }
        if (gaveBackAll && descriptor >= 0) {
            removeSettingsRecord(recordPath.c_str(), descriptor, folder.c_str(), entryPath.c_str(),
                                 FolderWaiter::watcher);
        }
        return gaveBackAll;
    }

    void meetSession() noexcept override { restore->meetSession(); }

private:
    std::unique_ptr<IPreparedRestore> restore;
    std::string recordPath;
    std::string folder;
    std::string entryPath;
    std::string storeLockPath;
    int descriptor;
};

void sayUnrecorded(const std::exception& error) {
    writeDiagnosticLine(std::string("SettingsGuardian => Cannot keep a record of the settings "
                                    "to give back (") +
                        error.what() + "); only the watcher holds them");
}

} // namespace

SettingsGuardian::SettingsGuardian(Prepare prepare, std::string family)
    : prepare(prepare), record(std::move(family)) {}

void SettingsGuardian::guard(const std::vector<GuardedSetting>& settings) {
    if (settings.empty()) {
        dismiss();
        return;
    }
    std::unique_ptr<IPreparedRestore> prepared = prepare(settings);
    std::unique_ptr<PendingFile> pending;
    try {
        pending = record.prepare(settings);
    } catch (const std::exception& error) {
        sayUnrecorded(error);
    }
    auto next = std::make_unique<RecordedRestore>(std::move(prepared), record, pending.get());
    auto nextWatcher =
        std::make_unique<WatcherProcess>(*next, pending ? pending->descriptor() : -1);
    // In place only now that a watcher holds it: a record found unheld is one to give back.
    if (pending) {
        try {
            record.commit(*pending);
        } catch (const std::exception& error) {
            sayUnrecorded(error);
        }
    }
    endWatcher();
    restore = std::move(next);
    watcher = std::move(nextWatcher);
}

// The record goes first: an end in between leaves the watcher, which finds nothing to write,
// rather than a record of what is already back, which a later repair would give back again
// over what the user has changed since.
void SettingsGuardian::dismiss() {
    record.remove();
    endWatcher();
}

void SettingsGuardian::endWatcher() {
    if (watcher) {
        watcher->dismiss();
        watcher.reset();
    }
    restore.reset();
}

} // namespace korva::platform::Linux
