#include "desktop/xfce/PreparedXfconfRestore.h"

#include "guardian/SettingsStoreLock.h"
#include "system/process/ChildPrograms.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// Room for one shortcut's value: a command line.
constexpr size_t outputCapacity = 16 * 1024;

} // namespace

PreparedXfconfRestore::PreparedXfconfRestore(const std::string& channel,
                                             const std::vector<GuardedSetting>& guarded)
    : xfconfQueryPath(findOnPath("xfconf-query")), storeLockPath(SettingsStoreLock::path()),
      settings(guarded), output(outputCapacity) {
    steps.reserve(settings.size());
    size_t longestRestored = 0;
    for (const GuardedSetting& setting : settings) {
        const std::string property = setting.schema + "/" + setting.key;
        steps.push_back(
            {SettingRestore(setting),
             {"xfconf-query", "-c", channel, "-p", property},
             {},
             {"xfconf-query", "-c", channel, "-p", property, "-n", "-t", "string", "-s", ""},
             {}});
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
    }
    // Only now that no string moves any more.
    for (Step& step : steps) {
        step.readArgv = argumentVector(step.readArguments);
        step.writeArgv = argumentVector(step.writeArguments);
    }
    scratch.fit(settings, outputCapacity);
    value.resize(std::max(scratch.text.size(), longestRestored) + 1);
}

bool PreparedXfconfRestore::run() noexcept {
    const int storeLock = SettingsStoreLock::acquire(storeLockPath.c_str());
    bool gaveBackAll = true;
    for (Step& step : steps) {
        size_t length = 0;
        // xfconf-query prints the value and a line end, or fails for a property not there.
        if (!readOutputOf(xfconfQueryPath.c_str(), step.readArgv.data(), output, length)) {
            length = 0;
        } else if (length > 0 && output[length - 1] == '\n') {
            --length;
        }
        const std::optional<std::string_view> restored =
            step.rule.valueFor(std::string_view(output.data(), length), scratch);
        if (!restored || restored->empty() || restored->size() >= value.size()) {
            continue;
        }
        std::memcpy(value.data(), restored->data(), restored->size());
        value[restored->size()] = '\0';
        step.writeArgv[step.writeArgv.size() - 2] = value.data();
        if (!succeeded(startProgram(xfconfQueryPath.c_str(), step.writeArgv.data(), -1))) {
            gaveBackAll = false;
        }
    }
    if (storeLock >= 0) {
        close(storeLock);
    }
    return gaveBackAll;
}

} // namespace korva::platform::Linux
