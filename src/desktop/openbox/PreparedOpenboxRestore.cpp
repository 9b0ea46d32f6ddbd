#include "desktop/openbox/PreparedOpenboxRestore.h"

#include "desktop/openbox/OpenboxKeyboard.h"
#include "guardian/SettingsStoreLock.h"
#include "system/posix/ReplacedFile.h"
#include "system/posix/RetryWhenInterrupted.h"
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
    : path(path), temporaryPath(replacementPath(path)),
      reconfigure(findOnPath("openbox"), {"openbox", "--reconfigure"}),
      storeLockPath(SettingsStoreLock::path()), settings(guarded) {
    rules.reserve(settings.size());
    for (const GuardedSetting& setting : settings) {
        rules.emplace_back(setting);
    }
    const size_t capacity = 2 * sizeOf(path) + growthRoom;
    text.resize(capacity);
    edited.resize(capacity);
    scratch.fit(settings, capacity);
}

bool PreparedOpenboxRestore::readFile(size_t& length) noexcept {
    const int file = retryWhenInterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (file < 0) {
        return false;
    }
    length = 0;
    ssize_t got = 0;
    while ((got = retryWhenInterrupted(
                [&] { return read(file, text.data() + length, text.size() - length); })) > 0) {
        length += static_cast<size_t>(got);
    }
    close(file);
    // A file that fills the room may be cut short.
    return got == 0 && length < text.size();
}

void PreparedOpenboxRestore::run() noexcept {
    const SettingsStoreLock storeLock(storeLockPath);
    size_t length = 0;
    bool changed = false;
    if (readFile(length)) {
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
    if (changed && replaceFile(path.c_str(), temporaryPath.c_str(), text.data(), length, 0644)) {
        reconfigure.run();
    }
}

} // namespace korva::platform::Linux
