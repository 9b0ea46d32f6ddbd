#include "desktop/openbox/PreparedOpenboxRestore.h"

#include "desktop/openbox/OpenboxKeyboard.h"
#include "guardian/SettingsStoreLock.h"
#include "system/posix/FileStatus.h"
#include "system/process/ChildPrograms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// Room for the file as it is now and for what it may gain while locked.
constexpr size_t growthRoom = 256 * 1024;

} // namespace

PreparedOpenboxRestore::PreparedOpenboxRestore(const std::string& path,
                                               const std::vector<GuardedSetting>& guarded)
    : file(path, "[Openbox]"), reconfigure(findOnPath("openbox"), {"openbox", "--reconfigure"}),
      storeLockPath(SettingsStoreLock::path()), settings(guarded) {
    if (access(file.path().c_str(), F_OK) != 0) {
        throw std::runtime_error("Cannot find " + path + ": " + std::strerror(errno));
    }
    rules.reserve(settings.size());
    for (const GuardedSetting& setting : settings) {
        rules.emplace_back(setting);
    }
    const size_t capacity = 2 * sizeOf(file.path().c_str()) + growthRoom;
    text.resize(capacity);
    edited.resize(capacity);
    scratch.fit(settings, capacity);
}

bool PreparedOpenboxRestore::run() noexcept {
    const SettingsStoreLock storeLock(storeLockPath);
    size_t length = 0;
    bool changed = false;
    const bool read = contents.read(file.path().c_str()) && contents.text().size() <= text.size();
    if (read) {
        length = contents.text().size();
        std::memcpy(text.data(), contents.text().data(), length);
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
    // A replace that fails says why in what it returns.
    const bool written = !changed || !file.replace({std::string_view(text.data(), length)});
    if (changed && written) {
        reconfigure.run();
    }
    return read && written && !storeLock.passedAHolder();
}

} // namespace korva::platform::Linux
