#include "desktop/gsettings/PreparedGSettingsRestore.h"

#include "guardian/PrivateSessionBus.h"
#include "guardian/SettingsStoreLock.h"
#include "system/gio/SchemaName.h"
#include "system/process/ChildPrograms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korva::platform::Linux {

namespace {

// The longest value of a guarded setting the restore reads: no longer one could be written
// back. The listing's other lines pass by, however long.
constexpr size_t readableValue = longestArgument;
// gsettings runs at a time when writes may overlap: each is a process start and a round trip
// to dconf, and a lock may have freed a hundred settings.
constexpr size_t writesAtATime = 8;

// dconf's service takes the writes of many processes one after another. Any other backend may
// not: the key file backend, for one, rewrites its whole file from what it read at its start,
// so writes that overlap lose all but the last.
bool writesMayOverlap() {
    const char* backend = std::getenv("GSETTINGS_BACKEND");
    return backend == nullptr || std::strcmp(backend, "dconf") == 0;
}

// A call to dconf's service that it answers only once it has committed every change it was
// sent before: it takes its writer's calls one after another, in the order they came in, and
// Init rewrites the database without changing it. (Ping would not do: GDBus answers it on a
// thread of its own, ahead of the queue.)
std::vector<std::string> dconfBarrierArguments() {
    return {"gdbus", "call", "--session", "--dest", "ca.desrt.dconf", "--object-path",
            "/ca/desrt/dconf/Writer/user", "--method", "ca.desrt.dconf.Writer.Init",
            // Longer than the default 25 s, for a service that is busy rather than gone.
            "--timeout", "120"};
}

} // namespace

PreparedGSettingsRestore::PreparedGSettingsRestore(const std::vector<GuardedSetting>& guarded)
    : storeLockPath(SettingsStoreLock::path()), settings(guarded) {
    requireRestorable(settings, readableValue);
    const std::string gsettings = findOnPath("gsettings");
    steps.reserve(settings.size());
    size_t longestRestored = 0;
    size_t longestPrefix = 0;
    for (const GuardedSetting& setting : settings) {
        const auto known =
            std::find_if(schemas.begin(), schemas.end(), [&](const PreparedCommand& list) {
                return list.argument(2) == setting.schema;
            });
        const size_t schema = known - schemas.begin();
        if (known == schemas.end()) {
            schemas.emplace_back(gsettings, std::vector<std::string>{
                                                "gsettings", "list-recursively", setting.schema});
        }
        // The listing names a relocatable schema without its path.
        steps.push_back({schema,
                         splitSchemaName(setting.schema).first + " " + setting.key + " ",
                         SettingRestore(setting),
                         {gsettings, {"gsettings", "set", setting.schema, setting.key, ""}},
                         {gsettings, {"gsettings", "reset", setting.schema, setting.key}}});
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
        longestPrefix = std::max(longestPrefix, steps.back().linePrefix.size());
    }
    // One line of the listing at a time, and its line end.
    listing.resize(longestPrefix + readableValue + 1);
    scratch.fit(settings, readableValue);
    value.fit(std::max(scratch.text.size(), longestRestored));
    writers.resize(writesMayOverlap() ? writesAtATime : 1);
    // dconf's reads go to its database file, its writes through its service: a write that a
    // dead process left with the service lands after a read that does not wait for it.
    if (writesMayOverlap()) {
        barrier = PreparedCommand(findOnPath("gdbus"), dconfBarrierArguments());
    }
}

bool PreparedGSettingsRestore::run() noexcept {
    const SettingsStoreLock storeLock(storeLockPath);
    return runHoldingStoreLock() && !storeLock.passedAHolder();
}

bool PreparedGSettingsRestore::runHoldingStoreLock() noexcept {
    gaveBackAll = true;
    // Should the service not answer, the settings are read as they are; but what is written
    // then may land nowhere (without its service, dconf's client takes every write and keeps
    // none), so the restore does not count as done.
    // A logout takes the session's bus: then the settings go through a bus of the watcher's
    // own, whose dconf service writes the same database.
    if (barrier.isPrepared() && !barrier.run() && !(ownBus.start() && barrier.run())) {
        gaveBackAll = false;
    }
    for (size_t schema = 0; schema < schemas.size(); ++schema) {
        OutputLines lines = schemas[schema].outputLines(listing);
        while (const std::optional<std::string_view> line = lines.next()) {
            for (Step& step : steps) {
                if (step.schema != schema ||
                    line->substr(0, step.linePrefix.size()) != step.linePrefix) {
                    continue;
                }
                const std::string_view current = line->substr(step.linePrefix.size());
                if (step.rule.resetsFrom(current, scratch)) {
                    start(step.reset);
                } else if (const std::optional<std::string_view> restored =
                               step.rule.valueFor(current, scratch)) {
                    write(step, *restored);
                }
            }
        }
        if (!lines.succeeded()) {
            gaveBackAll = false;
        }
    }
    while (running > 0) {
        waitForOldestWriter();
    }
    // The writes have reached the service once it answers a call after them.
    if (gaveBackAll && barrier.isPrepared() && !barrier.run()) {
        gaveBackAll = false;
    }
    ownBus.stop();
    return gaveBackAll;
}

void PreparedGSettingsRestore::waitForOldestWriter() noexcept {
    if (!succeeded(writers[oldest])) {
        gaveBackAll = false;
    }
    oldest = (oldest + 1) % writers.size();
    --running;
}

void PreparedGSettingsRestore::write(Step& step, std::string_view restored) noexcept {
    char* const text = value.hold(restored);
    if (text == nullptr) {
        gaveBackAll = false;
        return;
    }
    step.write.setArgument(step.write.argumentCount() - 1, text);
    // The value may change at once: vfork returns once execve has copied the arguments.
    start(step.write);
}

void PreparedGSettingsRestore::start(PreparedCommand& command) noexcept {
    if (running == writers.size()) {
        waitForOldestWriter();
    }
    writers[(oldest + running) % writers.size()] = command.start();
    ++running;
}

} // namespace korva::platform::Linux

namespace korva::platform::Linux {

std::unique_ptr<IPreparedRestore>
prepareGSettingsRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedGSettingsRestore>(settings);
}

} // namespace korva::platform::Linux
