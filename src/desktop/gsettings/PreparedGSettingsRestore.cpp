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

// Room for the listing of one schema: GNOME's longest prints some 5 kB.
constexpr size_t listingCapacity = 64 * 1024;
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

// The value on the line of listing that begins with prefix.
std::optional<std::string_view> valueAfter(std::string_view listing,
                                           std::string_view prefix) noexcept {
    for (size_t line = 0; line < listing.size();) {
        size_t end = listing.find('\n', line);
        if (end == std::string_view::npos) {
            end = listing.size();
        }
        const std::string_view text = listing.substr(line, end - line);
        if (text.substr(0, prefix.size()) == prefix) {
            return text.substr(prefix.size());
        }
        line = end + 1;
    }
    return std::nullopt;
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
    : storeLockPath(SettingsStoreLock::path()), settings(guarded), listing(listingCapacity) {
    const std::string gsettings = findOnPath("gsettings");
    steps.reserve(settings.size());
    size_t longestRestored = 0;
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
                         {gsettings, {"gsettings", "set", setting.schema, setting.key, ""}}});
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
    }
    scratch.fit(settings, listingCapacity);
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
        size_t length = 0;
        if (!readSchema(schemas[schema], length)) {
            gaveBackAll = false;
            continue;
        }
        const std::string_view listed(listing.data(), length);
        for (Step& step : steps) {
            if (step.schema != schema) {
                continue;
            }
            const std::optional<std::string_view> current = valueAfter(listed, step.linePrefix);
            if (!current) {
                continue;
            }
            if (const std::optional<std::string_view> restored =
                    step.rule.valueFor(*current, scratch)) {
                write(step, *restored);
            }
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
    return gaveBackAll && !storeLock.passedAHolder();
}

void PreparedGSettingsRestore::waitForOldestWriter() noexcept {
    if (!succeeded(writers[oldest])) {
        gaveBackAll = false;
    }
    oldest = (oldest + 1) % writers.size();
    --running;
}

bool PreparedGSettingsRestore::readSchema(PreparedCommand& list, size_t& length) noexcept {
    return list.readOutput(listing, length);
}

void PreparedGSettingsRestore::write(Step& step, std::string_view restored) noexcept {
    char* const text = value.hold(restored);
    if (text == nullptr) {
        gaveBackAll = false;
        return;
    }
    if (running == writers.size()) {
        waitForOldestWriter();
    }
    step.write.setArgument(step.write.argumentCount() - 1, text);
    // The value may change at once: vfork returns once execve has copied the arguments.
    writers[(oldest + running) % writers.size()] = step.write.start();
    ++running;
}

} // namespace korva::platform::Linux

namespace korva::platform::Linux {

std::unique_ptr<IPreparedRestore>
prepareGSettingsRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedGSettingsRestore>(settings);
}

} // namespace korva::platform::Linux
