#include "desktop/lxqt/PreparedLxqtRestore.h"

#include "desktop/lxqt/LxqtPrintedActions.h"
#include "desktop/lxqt/LxqtSavedActions.h"
#include "desktop/lxqt/LxqtShortcutTable.h"
#include "guardian/SettingsStoreLock.h"
#include "system/dbus/LxqtGlobalKeysClient.h"
#include "system/posix/FileStatus.h"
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

// The action taken is where the recorded id names an action with the shortcut and description
// the lock met. Records of earlier versions name no description: their id alone.
bool isTaken(const GuardedSetting& setting, const LxqtPrintedAction& action) noexcept {
    return setting.description.empty() ||
           (action.found && action.shortcut == setting.restoredValue &&
            action.description == setting.description);
}

} // namespace

PreparedLxqtRestore::PreparedLxqtRestore(const std::string& openboxSettingsPath,
                                         const std::string& daemonFilePath,
                                         const std::vector<GuardedSetting>& guarded)
    : openbox(openboxSettingsPath, ofSchema(guarded, false)),
      storeLockPath(SettingsStoreLock::path()), daemon(lxqtGlobalKeysName),
      daemonFile(daemonFilePath, "[LXQt]"), text(sizeOf(daemonFile.path().c_str()) + growthRoom),
      settings(ofSchema(guarded, true)), output(outputCapacity), current(outputCapacity),
      listAll(findOnPath("gdbus"), daemonCall("getAllActions", {})), listed(growthRoom),
      searched(outputCapacity) {
    const std::string gdbus = findOnPath("gdbus");
    steps.reserve(settings.size());
    size_t longestRestored = 0;
    for (const GuardedSetting& setting : settings) {
        steps.push_back({SettingRestore(setting),
                         {gdbus, daemonCall("getActionById", {setting.key})},
                         {gdbus, daemonCall("changeShortcut", {setting.key, ""})},
                         {gdbus, daemonCall("enableAction", {setting.key, "true"})},
                         setting.key});
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
    }
    scratch.fit(settings, outputCapacity);
    // An id of the daemon's is a 64-bit number.
    foundId.fit(20);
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

char* PreparedLxqtRestore::findTaken(const GuardedSetting& setting, bool& listedAll,
                                     size_t& listedLength, LxqtPrintedAction& action) noexcept {
    if (!listedAll && !listAll.readOutput(listed, listedLength)) {
        return nullptr;
    }
    listedAll = true;
    std::string_view id;
    LxqtPrintedAction found;
    if (!findLxqtActionOf(std::string_view(listed.data(), listedLength), setting.restoredValue,
                          setting.description, searched, found, id)) {
        return nullptr;
    }
    action = found;
    return foundId.hold(id);
}

bool PreparedLxqtRestore::restoreThroughDaemon() noexcept {
    bool gaveBackAll = true;
    bool listedAll = false;
    size_t listedLength = 0;
    for (Step& step : steps) {
        const GuardedSetting& setting = settings[static_cast<size_t>(&step - steps.data())];
        size_t printed = 0;
        LxqtPrintedAction action;
        if (!step.read.readOutput(output, printed) ||
            !readLxqtAction(std::string_view(output.data(), printed), current, action)) {
            // The daemon did not answer (not running, or the bus gone): the record stays for a
            // session where it does.
            gaveBackAll = false;
            continue;
        }
        char* id = step.id.data();
        // Under another action, the id only tells whether the user has taken the action
        // back (switched on): nothing is given back to it.
        bool mayGiveBack = true;
        if (!isTaken(setting, action)) {
            // The daemon has numbered its actions anew, or the user gave the action another
            // shortcut while locked.
            char* const found = findTaken(setting, listedAll, listedLength, action);
            mayGiveBack = found != nullptr;
            id = mayGiveBack ? found : id;
        }
        const std::optional<std::string_view> restored =
            step.rule.valueFor(action.enabled ? action.shortcut : std::string_view(), scratch);
        char* const text = restored && !restored->empty() ? value.hold(*restored) : nullptr;
        if (text == nullptr) {
            continue;
        }
        // The lock only switches an action off, and it keeps its shortcut. An action off under
        // another shortcut is not the one the lock took (a daemon started anew numbers its
        // actions anew) or the user's change made while locked: it is left as it is.
        if (!mayGiveBack || (!action.enabled && action.shortcut != *restored)) {
            gaveBackAll = false;
            continue;
        }
        step.change.setArgument(step.change.argumentCount() - 2, id);
        step.change.setArgument(step.change.argumentCount() - 1, text);
        step.enable.setArgument(step.enable.argumentCount() - 2, id);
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
        const GuardedSetting& setting = settings[static_cast<size_t>(&step - steps.data())];
        const bool atId =
            findLxqtSavedAction(now, setting.key, current.data(), current.size(), action);
        // The daemon numbers its actions anew each time it starts, and saves them so: the
        // recorded id may name another action, and the one taken is found by what it is.
        const bool taken = setting.description.empty() ||
                           (atId && action.shortcut == setting.restoredValue &&
                            lxqtSavedCommentIs(action.comment, setting.description));
        LxqtSavedAction elsewhere;
        const bool found =
            !taken && findLxqtSavedActionOf(now, setting.restoredValue, setting.description,
                                            searched.data(), searched.size(), elsewhere);
        if (found) {
            action = elsewhere;
        }
        if (!atId && !found) {
            continue;
        }
        // Under another action, the id only tells whether the user has taken it back.
        const bool mayGiveBack = taken || found;
        const std::optional<std::string_view> restored =
            step.rule.valueFor(action.enabled ? action.shortcut : std::string_view(), scratch);
        if (!restored || restored->empty()) {
            continue;
        }
        // Another shortcut than the one to give back is the user's, made while locked.
        if (!mayGiveBack || *restored != action.shortcut) {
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
