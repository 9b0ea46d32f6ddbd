#include "desktop/xfce/PreparedXfconfRestore.h"

#include "guardian/SettingsStoreLock.h"
#include "system/process/ChildPrograms.h"

#include <algorithm>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// Room for one shortcut's value: a command line.
constexpr size_t outputCapacity = 16 * 1024;
constexpr char xfconfBusName[] = "org.xfce.Xfconf";

} // namespace

PreparedXfconfRestore::PreparedXfconfRestore(const std::string& channel,
                                             const std::vector<GuardedSetting>& guarded)
    : storeLockPath(SettingsStoreLock::path()), xfconfd(xfconfBusName), settings(guarded),
      output(outputCapacity) {
    // The value read, and its line end.
    requireRestorable(settings, outputCapacity - 1);
    const std::string xfconfQuery = findOnPath("xfconf-query");
    steps.reserve(settings.size());
    size_t longestRestored = 0;
    for (const GuardedSetting& setting : settings) {
        const std::string property = setting.schema + "/" + setting.key;
        steps.push_back(
            {SettingRestore(setting),
             {xfconfQuery, {"xfconf-query", "-c", channel, "-p", property}},
             {xfconfQuery,
              {"xfconf-query", "-c", channel, "-p", property, "-n", "-t", "string", "-s", ""}}});
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
    }
    scratch.fit(settings, outputCapacity);
    value.fit(std::max(scratch.text.size(), longestRestored));
}

void PreparedXfconfRestore::meetSession() noexcept { sessionXfconfd = xfconfd.ask(); }

bool PreparedXfconfRestore::run() noexcept {
    const SettingsStoreLock storeLock(storeLockPath);
    if (!xfconfd.busIsGone()) {
        return runSteps() && !storeLock.passedAHolder();
    }
    // The session's xfconfd writes what it holds, the lock's values, as it ends with its bus:
    // an xfconfd of the restore's own reads the files only after that, or its writes would be
    // lost under the session's.
    if (!waitForEnd(sessionXfconfd, daemonEndMilliseconds) || !ownBus.start()) {
        return false;
    }
    bool gaveBackAll = runSteps();
    // Its xfconfd keeps what it was given in memory until it ends.
    const pid_t ownXfconfd = xfconfd.ask();
    ownBus.stop();
    gaveBackAll = waitForEnd(ownXfconfd, daemonEndMilliseconds) && gaveBackAll;
    return gaveBackAll && !storeLock.passedAHolder();
}

bool PreparedXfconfRestore::runSteps() noexcept {
    bool gaveBackAll = true;
    for (Step& step : steps) {
        size_t length = 0;
        // xfconf-query prints the value and a line end, or fails for a property not there.
        if (!step.read.readOutput(output, length)) {
            length = 0;
        } else if (length > 0 && output[length - 1] == '\n') {
            --length;
        }
        const std::optional<std::string_view> restored =
            step.rule.valueFor(std::string_view(output.data(), length), scratch);
        char* const text = restored && !restored->empty() ? value.hold(*restored) : nullptr;
        if (text == nullptr) {
            continue;
        }
        step.write.setArgument(step.write.argumentCount() - 1, text);
        gaveBackAll = step.write.run() && gaveBackAll;
    }
    return gaveBackAll;
}

} // namespace korva::platform::Linux
