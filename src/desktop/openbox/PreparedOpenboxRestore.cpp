#include "desktop/openbox/PreparedOpenboxRestore.h"

#include "desktop/openbox/OpenboxKeyboard.h"
#include "guardian/SettingsStoreLock.h"
#include "system/process/ChildPrograms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// Room for the file as it is now and for what it may gain while locked.
constexpr size_t growthRoom = 256 * 1024;

size_t sizeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

} // namespace

PreparedOpenboxRestore::PreparedOpenboxRestore(const std::string& path,
                                               const std::vector<GuardedSetting>& guarded)
    : file(path), reconfigure(findOnPath("openbox"), {"openbox", "--reconfigure"}),
      storeLockPath(SettingsStoreLock::path()), settings(guarded) {
    rules.reserve(settings.size());
    for (const GuardedSetting& setting : settings) {
        rules.emplace_back(setting);
    }
    const size_t capacity = 2 * sizeOf(file.path()) + growthRoom;
    text.resize(capacity);
    edited.resize(capacity);
    scratch.fit(settings, capacity);
}

bool PreparedOpenboxRestore::run() noexcept {
    const SettingsStoreLock storeLock(storeLockPath);
    size_t length = 0;
    bool changed = false;
    const bool read = file.read(text, length);
    if (read) {
        for (const SettingRestore& rule : rules) {
            const size_t index = static_cast<size_t>(&rule - rules.data());
            const std::string_view current(text.data(), length);
            const std::optional<std::string_view> restored =
                rule.valueFor(openboxActions(current, settings[index].key), scratch);
            OpenboxEdit edit;
            if (!restored || restored->empty() ||
                !planOpenboxWrite(current, settings[index].key, *restored, edit) ||
                edit.editedSize(current) > edited.size()) {
                continue;
            }
            edit.apply(current, edited.data());
            length = edit.editedSize(current);
            text.swap(edited);
            changed = true;
        }
    }
    const bool written = !changed || file.write(text.data(), length);
    if (changed && written) {
        reconfigure.run();
    }
    return read && written && !storeLock.passedAHolder();
}

} // namespace korva::platform::Linux
