#include "desktop/lxqt/PreparedLxqtRestore.h"

#include "desktop/lxqt/LxqtShortcutTable.h"
#include "guardian/SettingsStoreLock.h"
#include "system/dbus/LxqtGlobalKeysClient.h"
#include "system/process/ChildPrograms.h"

#include <algorithm>

namespace korva::platform::Linux {

namespace {

// Room for one action's answer: its shortcut, description and command line.
constexpr size_t outputCapacity = 16 * 1024;
constexpr char daemonMethod[] = "org.lxqt.global_key_shortcuts.daemon.";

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

bool readLxqtAction(std::string_view printed, std::vector<char>& current, size_t& length) noexcept {
    size_t position = 0;
    length = 0;
    if (skip(printed, position, "(false,")) {
        return true;
    }
    size_t shortcutLength = 0;
    size_t ignored = 0;
    if (!skip(printed, position, "(true, ") ||
        !readQuoted(printed, position, current.data(), current.size(), shortcutLength) ||
        !skip(printed, position, ", ") || !readQuoted(printed, position, nullptr, 0, ignored) ||
        !skip(printed, position, ", ")) {
        return false;
    }
    if (skip(printed, position, "true")) {
        length = shortcutLength;
        return true;
    }
    return skip(printed, position, "false");
}

PreparedLxqtRestore::PreparedLxqtRestore(const std::string& openboxSettingsPath,
                                         const std::vector<GuardedSetting>& guarded)
    : openbox(openboxSettingsPath, ofSchema(guarded, false)),
      storeLockPath(SettingsStoreLock::path()), settings(ofSchema(guarded, true)),
      output(outputCapacity), current(outputCapacity) {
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

bool PreparedLxqtRestore::run() noexcept {
    bool gaveBackAll = openbox.run();
    const SettingsStoreLock storeLock(storeLockPath);
    for (Step& step : steps) {
        size_t printed = 0;
        size_t length = 0;
        if (!step.read.readOutput(output, printed) ||
            !readLxqtAction(std::string_view(output.data(), printed), current, length)) {
            // The daemon did not answer (not running, or the bus gone): the record stays for a
            // session where it does.
            gaveBackAll = false;
            continue;
        }
        const std::optional<std::string_view> restored =
            step.rule.valueFor(std::string_view(current.data(), length), scratch);
        char* const text = restored && !restored->empty() ? value.hold(*restored) : nullptr;
        if (text == nullptr) {
            continue;
        }
        step.change.setArgument(step.change.argumentCount() - 1, text);
        if (step.change.run()) {
            step.enable.run();
        } else {
            gaveBackAll = false;
        }
    }
    return gaveBackAll && !storeLock.passedAHolder();
}

} // namespace korva::platform::Linux
