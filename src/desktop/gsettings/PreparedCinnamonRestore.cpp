/*
 * Gives back Cinnamon's settings in two parts: GSettings keys through the common GSettings
 * restore, and the menu applet's keybinding by rewriting its value inside each instance's settings
 * file. The constructor does the lookups and sizes the buffers, so that run() has only to read,
 * splice, write and tell Cinnamon through gdbus. The instances share those buffers and are handled
 * one after another.
 */
#include "desktop/gsettings/PreparedCinnamonRestore.h"

#include "desktop/gsettings/CinnamonAppletSetting.h"
#include "desktop/gsettings/CinnamonShortcutSettingsController.h"
#include "desktop/gsettings/CinnamonShortcutTable.h"
#include "desktop/gsettings/PreparedGSettingsRestore.h"
#include "system/process/ChildPrograms.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace korva::platform::Linux {

namespace {

// Room for an instance's settings file: the menu's holds some 5 kB.
constexpr size_t fileCapacity = 256 * 1024;

} // namespace

PreparedCinnamonRestore::PreparedCinnamonRestore(const std::vector<GuardedSetting>& settings)
    : gdbusPath(findOnPath("gdbus")), text(fileCapacity) {
    std::vector<GuardedSetting> gsettingsSettings;
    for (const GuardedSetting& setting : settings) {
        (setting.schema == cinnamonMenuAppletSchema ? appletSettings : gsettingsSettings)
            .push_back(setting);
    }
    // Made even when no GSettings setting is left, since run() calls it without a test.
    gsettings = prepareGSettingsRestore(gsettingsSettings);
    const auto files = cinnamonAppletFiles(cinnamonMenuApplet);
    size_t longestRestored = 0;
    instances.reserve(appletSettings.size());
    for (const GuardedSetting& setting : appletSettings) {
        Instance instance{nullptr,
                          SettingRestore(setting),
                          cinnamonUpdateSettingArguments(setting.key, setting.restoredValue),
                          {}};
        // For an applet setting the key is the instance, by which its file is found. An instance
        // without a file stays in the list with a null pointer, and run() passes over it.
        if (const auto found = files.find(setting.key); found != files.end()) {
            try {
                instance.file = std::make_unique<DesktopFile>(found->second);
            } catch (const std::exception&) {
                // Gone meanwhile: nothing to give back there.
            }
        }
        instance.tellArgv = argumentVector(instance.tellArguments);
        instances.push_back(std::move(instance));
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
    }
    scratch.fit(appletSettings, fileCapacity);
    // Room for a full file plus the longest value that may be put into it, whether that is a
    // recorded one or one built in the scratch text.
    rewritten.resize(fileCapacity + longestRestored + scratch.text.size());
}

bool PreparedCinnamonRestore::run() noexcept {
    // The GSettings part runs first, and its failure does not keep the applet files from being
    // given back.
    bool gaveBackAll = gsettings->run();
    for (Instance& instance : instances) {
        size_t length = 0;
        // An instance passed over here or below leaves the result as it was; only a failed write
        // of a file turns it false.
        if (!instance.file || !instance.file->read(text, length)) {
            continue;
        }
        const std::string_view file(text.data(), length);
        const auto span = appletSettingValue(file, cinnamonMenuKeybinding);
        if (!span) {
            continue;
        }
        const auto value = instance.rule.valueFor(file.substr(span->offset, span->length), scratch);
        // No value means that the rule leaves the current one in place. The span lies within the
        // file, so the subtraction cannot wrap.
        if (!value || length - span->length + value->size() > rewritten.size()) {
            continue;
        }
        // The new value may differ in length, so the file is put together in a second buffer. With
        // 5000 bytes and a 10-byte value at 1200 replaced by 14 bytes, 1200 bytes are copied, then
        // the 14, then the 3790 from 1210 on: 5004 in all.
        char* out = rewritten.data();
        std::memcpy(out, file.data(), span->offset);
        std::memcpy(out + span->offset, value->data(), value->size());
        const size_t rest = span->offset + span->length;
        std::memcpy(out + span->offset + value->size(), file.data() + rest, length - rest);
        if (instance.file->write(out, length - span->length + value->size())) {
            // Should Cinnamon be gone, it reads the file when it starts.
            succeeded(startProgram(gdbusPath.c_str(), instance.tellArgv.data(), -1));
        } else {
            gaveBackAll = false;
        }
    }
    return gaveBackAll;
}

} // namespace korva::platform::Linux
