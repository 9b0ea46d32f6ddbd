#include "desktop/lxqt/PreparedLxqtRestore.h"

#include "desktop/lxqt/LxqtSavedActions.h"
#include "desktop/lxqt/LxqtShortcutTable.h"
#include "guardian/SettingsStoreLock.h"
#include "system/dbus/LxqtGlobalKeysClient.h"
#include "system/process/ChildPrograms.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace korva::platform::Linux {

namespace {

// Room for one action's answer: its shortcut, description and command line.
constexpr size_t outputCapacity = 16 * 1024;
constexpr char daemonMethod[] = "org.lxqt.global_key_shortcuts.daemon.";
// Room for the daemon's file as it is now and for what it may gain while locked.
constexpr size_t growthRoom = 256 * 1024;

// statx rather than stat: the binary keeps to symbols of older C libraries (glibc 2.32).
size_t sizeOf(const std::string& path) {
    struct statx status {};
    return statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE, &status) == 0
               ? static_cast<size_t>(status.stx_size)
               : 0;
}

std::vector<GuardedSetting> ofSchema(const std::vector<GuardedSetting>& settings, bool daemons) {
    std::vector<GuardedSetting> chosen;
    std::copy_if(settings.begin(), settings.end(), std::back_inserter(chosen),
                 [&](const GuardedSetting& setting) {
                     return (setting.schema == lxqtGlobalKeysSchema) == daemons;
                 });
    return chosen;
}

std::vector<std::string> daemonCall(const char* method, std::vector<std::string> arguments) {
    std::vector<std::string> call = {"gdbus",
                                     "call",
                                     "--session",
                                     "--dest",
                                     lxqtGlobalKeysName,
                                     "--object-path",
                                     "/daemon",
                                     "--method",
                                     std::string(daemonMethod) + method};
    call.insert(call.end(), arguments.begin(), arguments.end());
    return call;
}

// A string in GVariant's text, single-quoted, its escapes undone; past its end quote after.
bool readQuoted(std::string_view printed, size_t& position, char* out, size_t capacity,
                size_t& length) {
    if (position >= printed.size() || printed[position] != '\'') {
        return false;
    }
    length = 0;
    for (++position; position < printed.size(); ++position) {
        char c = printed[position];
        if (c == '\'') {
            ++position;
            return true;
        }
        if (c == '\\' && position + 1 < printed.size()) {
            c = printed[++position];
        }
        if (out != nullptr) {
            if (length >= capacity) {
                return false;
            }
            out[length] = c;
        }
        ++length;
    }
    return false;
}

bool skip(std::string_view printed, size_t& position, std::string_view text) {
    if (printed.substr(position, text.size()) != text) {
        return false;
    }
    position += text.size();
    return true;
}

} // namespace

bool readLxqtAction(std::string_view printed, std::vector<char>& shortcut, size_t& length,
                    bool& enabled) noexcept {
    size_t position = 0;
    length = 0;
    enabled = false;
    if (skip(printed, position, "(false,")) {
        return true;
    }
    size_t ignored = 0;
    if (!skip(printed, position, "(true, ") ||
        !readQuoted(printed, position, shortcut.data(), shortcut.size(), length) ||
        !skip(printed, position, ", ") || !readQuoted(printed, position, nullptr, 0, ignored) ||
        !skip(printed, position, ", ")) {
        length = 0;
        return false;
    }
    enabled = skip(printed, position, "true");
    if (!enabled && !skip(printed, position, "false")) {
        length = 0;
        return false;
    }
    return true;
}

PreparedLxqtRestore::PreparedLxqtRestore(const std::string& openboxSettingsPath,
                                         const std::string& daemonFilePath,
                                         const std::vector<GuardedSetting>& guarded)
    : openbox(openboxSettingsPath, ofSchema(guarded, false)),
      storeLockPath(SettingsStoreLock::path()), daemon(lxqtGlobalKeysName),
      daemonFile(daemonFilePath, "[LXQt]"), text(sizeOf(daemonFile.path()) + growthRoom),
      settings(ofSchema(guarded, true)), output(outputCapacity), current(outputCapacity) {
    const std::string gdbus = findOnPath("gdbus");
    steps.reserve(settings.size());
    size_t longestRestored = 0;
    for (const GuardedSetting& setting : settings) {
        steps.push_back({SettingRestore(setting),
                         {gdbus, daemonCall("getActionById", {setting.key})},
                         {gdbus, daemonCall("changeShortcut", {setting.key, ""})},
                         {gdbus, daemonCall("enableAction", {setting.key, "true"})}});
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
    }
    scratch.fit(settings, outputCapacity);
    value.fit(std::max(scratch.text.size(), longestRestored));
}

void PreparedLxqtRestore::meetSession() noexcept { sessionDaemon = daemon.ask(); }

bool PreparedLxqtRestore::run() noexcept {
    bool gaveBackAll = openbox.run();
    const SettingsStoreLock storeLock(storeLockPath);
    if (!steps.empty()) {
        gaveBackAll = (daemon.ask() > 0 ? restoreThroughDaemon() : restoreInFile()) && gaveBackAll;
    }
    return gaveBackAll && !storeLock.passedAHolder();
}

bool PreparedLxqtRestore::restoreThroughDaemon() noexcept {
    bool gaveBackAll = true;
    for (Step& step : steps) {
        size_t printed = 0;
        size_t length = 0;
        bool enabled = false;
        if (!step.read.readOutput(output, printed) ||
            !readLxqtAction(std::string_view(output.data(), printed), current, length, enabled)) {
            // The daemon did not answer (not running, or the bus gone): the record stays for a
            // session where it does.
            gaveBackAll = false;
            continue;
        }
        const std::string_view shortcut(current.data(), length);
        const std::optional<std::string_view> restored =
            step.rule.valueFor(enabled ? shortcut : std::string_view(), scratch);
        char* const text = restored && !restored->empty() ? value.hold(*restored) : nullptr;
        if (text == nullptr) {
            continue;
        }
        // The lock only switches an action off, and it keeps its shortcut. An action off under
        // another shortcut is not the one the lock took (a daemon started anew numbers its
        // actions anew) or the user's change made while locked: it is left as it is.
        if (!enabled && shortcut != *restored) {
            gaveBackAll = false;
            continue;
        }
        step.change.setArgument(step.change.argumentCount() - 1, text);
        if (step.change.run()) {
            step.enable.run();
        } else {
            gaveBackAll = false;
        }
    }
    return gaveBackAll;
}

// The daemon saves each change as it comes: once it has ended, the file holds its last.
bool PreparedLxqtRestore::restoreInFile() noexcept {
    waitForEnd(sessionDaemon, daemonEndMilliseconds);
    if (!contents.read(daemonFile.path().c_str()) || contents.text().size() > text.size()) {
        return false;
    }
    const size_t length = contents.text().size();
    std::memcpy(text.data(), contents.text().data(), length);
    // "true" is shorter than "false": each edit moves the rest of the text back.
    size_t edited = length;
    bool gaveBackAll = true;
    bool changed = false;
    for (Step& step : steps) {
        const std::string_view now(text.data(), edited);
        LxqtSavedAction action;
        const std::string& id = settings[static_cast<size_t>(&step - steps.data())].key;
        if (!findLxqtSavedAction(now, id, current.data(), current.size(), action)) {
            continue;
        }
        const std::optional<std::string_view> restored =
            step.rule.valueFor(action.enabled ? action.shortcut : std::string_view(), scratch);
        if (!restored || restored->empty()) {
            continue;
        }
        // Another shortcut than the one to give back is the user's, made while locked.
        if (*restored != action.shortcut) {
            gaveBackAll = false;
            continue;
        }
        constexpr std::string_view on = "true";
        std::memmove(text.data() + action.valueAt + on.size(),
                     text.data() + action.valueAt + action.valueLength,
                     edited - action.valueAt - action.valueLength);
        std::memcpy(text.data() + action.valueAt, on.data(), on.size());
        edited = edited - action.valueLength + on.size();
        changed = true;
    }
    // A replace that fails says why in what it returns.
    return (!changed || !daemonFile.replace({std::string_view(text.data(), edited)})) &&
           gaveBackAll;
}

} // namespace korva::platform::Linux
