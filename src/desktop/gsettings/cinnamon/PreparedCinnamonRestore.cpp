#include "desktop/gsettings/cinnamon/PreparedCinnamonRestore.h"

#include "desktop/gsettings/cinnamon/CinnamonAppletSetting.h"
#include "desktop/gsettings/cinnamon/CinnamonShortcutSettingsController.h"
#include "desktop/gsettings/cinnamon/CinnamonShortcutTable.h"
#include "guardian/SettingsStoreLock.h"
#include "system/process/ChildPrograms.h"

#include <algorithm>
#include <exception>

namespace korva::platform::Linux {

PreparedCinnamonRestore::PreparedCinnamonRestore(const std::vector<GuardedSetting>& settings)
    : storeLockPath(SettingsStoreLock::path()), gdbusPath(findOnPath("gdbus")) {
    std::vector<GuardedSetting> gsettingsSettings;
    for (const GuardedSetting& setting : settings) {
        (setting.schema == cinnamonMenuAppletSchema ? appletSettings : gsettingsSettings)
            .push_back(setting);
    }
    gsettings = std::make_unique<PreparedGSettingsRestore>(gsettingsSettings);
    const auto files = cinnamonAppletFiles(cinnamonMenuApplet);
    size_t longestValue = 0;
    instances.reserve(appletSettings.size());
    for (const GuardedSetting& setting : appletSettings) {
        Instance instance{nullptr,
                          SettingRestore(setting),
                          cinnamonUpdateSettingArguments(setting.key, setting.restoredValue),
                          {}};
        if (const auto found = files.find(setting.key); found != files.end()) {
            try {
                instance.file = std::make_unique<FileRewrite>(found->second, "[Cinnamon]");
            } catch (const std::exception&) {
                // Links in a loop: no file to give back there.
            }
        }
        instance.tellArgv = argumentVector(instance.tellArguments);
        instances.push_back(std::move(instance));
        longestValue =
            std::max({longestValue, setting.lockedValue.size(), setting.restoredValue.size()});
    }
    scratch.fit(appletSettings, longestValue);
}

bool PreparedCinnamonRestore::run() noexcept {
    const SettingsStoreLock storeLock(storeLockPath);
    bool gaveBackAll = gsettings->runHoldingStoreLock();
    for (Instance& instance : instances) {
        if (!instance.file || !text.read(instance.file->path().c_str())) {
            continue;
        }
        const std::string_view file = text.text();
        const auto span = appletSettingValue(file, cinnamonMenuKeybinding);
        if (!span) {
            continue;
        }
        const auto value = instance.rule.valueFor(file.substr(span->offset, span->length), scratch);
        if (!value) {
            continue;
        }
        // The file as it is, but for the value.
        if (!instance.file->replace(
                {file.substr(0, span->offset), *value, file.substr(span->offset + span->length)})) {
            // Should Cinnamon be gone, it reads the file when it starts.
            succeeded(startProgram(gdbusPath.c_str(), instance.tellArgv.data(), -1));
        } else {
            gaveBackAll = false;
        }
    }
    return gaveBackAll && !storeLock.passedAHolder();
}

} // namespace korva::platform::Linux
