#include "guardian/SettingsGuardian.h"

#include "guardian/LoginRepairEntry.h"
#include "util/Diagnostics.h"

#include <exception>
#include <string>

namespace korva::platform::Linux {

namespace {

// The watcher's restore, and then the record's removal once everything is back.
class RecordedRestore : public IPreparedRestore {
public:
    RecordedRestore(std::unique_ptr<IPreparedRestore> restore, const SettingsRecord& record)
        : restore(std::move(restore)), recordPath(record.path()), folder(record.folder()),
          descriptor(record.descriptor()) {
        if (descriptor >= 0) {
            entryPath = loginRepairEntryPath();
        }
    }

    bool run() noexcept override {
        const bool gaveBackAll = restore->run();
        if (gaveBackAll && descriptor >= 0) {
            removeSettingsRecord(recordPath.c_str(), descriptor, folder.c_str(), entryPath.c_str());
        }
        return gaveBackAll;
    }

private:
    std::unique_ptr<IPreparedRestore> restore;
    std::string recordPath;
    std::string folder;
    std::string entryPath;
    int descriptor;
};

} // namespace

SettingsGuardian::SettingsGuardian(Prepare prepare, std::string family)
    : prepare(prepare), record(std::move(family)) {}

void SettingsGuardian::guard(const std::vector<GuardedSetting>& settings) {
    if (settings.empty()) {
        dismiss();
        return;
    }
    std::unique_ptr<IPreparedRestore> prepared = prepare(settings);
    try {
        record.write(settings);
    } catch (const std::exception& error) {
        writeDiagnosticLine(std::string("SettingsGuardian => Cannot keep a record of the "
                                        "settings to give back (") +
                            error.what() + "); only the watcher holds them");
    }
    auto next = std::make_unique<RecordedRestore>(std::move(prepared), record);
    auto nextWatcher = std::make_unique<WatcherProcess>(*next, record.descriptor());
    endWatcher();
    restore = std::move(next);
    watcher = std::move(nextWatcher);
}

void SettingsGuardian::dismiss() {
    endWatcher();
    record.remove();
}

void SettingsGuardian::endWatcher() {
    if (watcher) {
        watcher->dismiss();
        watcher.reset();
    }
    restore.reset();
}

} // namespace korva::platform::Linux
