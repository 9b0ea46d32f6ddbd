#include "desktop/kde/PreparedKdeRestore.h"

#include "desktop/gsettings/GVariantStringList.h"
#include "desktop/kde/GdbusText.h"
#include "guardian/SettingsStoreLock.h"
#include "system/dbus/GlobalAccelClient.h"
#include "system/process/ChildPrograms.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace korva::platform::Linux {

namespace {

// Room for what one read prints: a few keys, or a command line.
constexpr size_t outputCapacity = 16 * 1024;
// What kreadconfig5 prints for an entry that is not there: no value KWin uses.
constexpr std::string_view absent = "\x01native-io-manager: no entry";

// Room for a name gdbus takes quoted: a component's, an action's, a bus name.
constexpr size_t nameCapacity = 512;

} // namespace

PreparedKdeRestore::PreparedKdeRestore(const std::vector<GuardedSetting>& guarded,
                                       const KdeSettingsFile& file,
                                       const KdePortalSessions& portalSessions)
    : storeLockPath(SettingsStoreLock::path()), globalAccel(globalAccelBusName),
      sessions(portalSessions),
      liveBusNamePrefix(portalSessions.appId.empty()
                            ? portalSessions.busNamePrefix
                            : portalSessions.appId + "." + portalSessions.busNamePrefix),
      busName(nameCapacity), component(nameCapacity), action(nameCapacity), settings(guarded),
      output(outputCapacity), current(outputCapacity + 1) {
    // The value read, and its line end.
    requireRestorable(settings, outputCapacity - 1);
    const std::string gdbus = findOnPath("gdbus");
    const auto call = [&](const char* destination, const char* path, const char* method,
                          std::initializer_list<std::string> arguments) {
        std::vector<std::string> words = {"gdbus",  "call",      "--session",
                                          "--dest", destination, "--object-path",
                                          path,     "--method",  method};
        words.insert(words.end(), arguments);
        return PreparedCommand(gdbus, std::move(words));
    };
    reconfigure = call(kwinBusName, "/KWin", "org.kde.KWin.reconfigure", {});
    nameHasOwner = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", {""});
    unregister =
        call(globalAccelBusName, "/kglobalaccel", "org.kde.KGlobalAccel.unregister", {"", ""});
    const bool anyInFile = std::any_of(settings.begin(), settings.end(), [&](const auto& s) {
        return s.schema == file.schema || !s.savedLocked.empty();
    });
    std::string readConfig;
    std::string writeConfig;
    if (anyInFile) {
        readConfig = findOnPath("kreadconfig5");
        writeConfig = findOnPath("kwriteconfig5");
    }
    // An entry of a KDE settings file, read or written by kreadconfig5 or kwriteconfig5.
    const auto entryCall = [&](bool writes, const std::string& path, const std::string& group,
                               const std::string& key, std::initializer_list<std::string> rest) {
        std::vector<std::string> words = {writes ? "kwriteconfig5" : "kreadconfig5",
                                          "--file",
                                          path,
                                          "--group",
                                          group,
                                          "--key",
                                          key};
        words.insert(words.end(), rest);
        return PreparedCommand(writes ? writeConfig : readConfig, std::move(words));
    };
    steps.reserve(settings.size());
    size_t longestRestored = 0;
    for (const GuardedSetting& setting : settings) {
        Step step{SettingRestore(setting), setting.schema == file.schema, {}, {}, {}};
        if (step.inFile) {
            step.read = entryCall(false, setting.file, file.group, setting.key,
                                  {"--default", std::string(absent)});
            step.write = entryCall(true, setting.file, file.group, setting.key, {""});
            step.remove = entryCall(true, setting.file, file.group, setting.key, {"--delete"});
        } else {
            const std::string actionId =
                printStringList(globalAccelActionId(setting.schema, setting.key));
            step.read = call(globalAccelBusName, "/kglobalaccel", "org.kde.KGlobalAccel.shortcut",
                             {actionId});
            step.write = call(globalAccelBusName, "/kglobalaccel",
                              "org.kde.KGlobalAccel.setForeignShortcut", {actionId, ""});
            for (const std::string& taken : setting.entriesTaken) {
                // Each entry is its Qt key code, quoted.
                owners.push_back(call(globalAccelBusName, "/kglobalaccel",
                                      "org.kde.KGlobalAccel.getGlobalShortcutsByKey",
                                      {taken.substr(1, taken.size() - 2)}));
            }
            if (!setting.savedLocked.empty()) {
                step.savedLocked = setting.savedLocked;
                step.savedRead = entryCall(false, setting.file, setting.schema, setting.key, {});
                step.savedWrite = entryCall(true, setting.file, setting.schema, setting.key,
                                            {setting.savedBefore});
            }
        }
        steps.push_back(std::move(step));
        longestRestored = std::max(longestRestored, setting.restoredValue.size());
    }
    scratch.fit(settings, current.size());
    value.fit(std::max(scratch.text.size(), longestRestored));
}

bool PreparedKdeRestore::readCurrent(Step& step, size_t& length) noexcept {
    size_t printed = 0;
    if (!step.read.readOutput(output, printed)) {
        return false;
    }
    if (printed > 0 && output[printed - 1] == '\n') {
        --printed;
    }
    const std::string_view text(output.data(), printed);
    if (!step.inFile) {
        return printedKeys(text, current.data(), current.size(), length);
    }
    if (text == absent) {
        length = 0;
        return true;
    }
    current[0] = '=';
    std::memcpy(current.data() + 1, text.data(), text.size());
    length = text.size() + 1;
    return true;
}

// A list of keys goes to gdbus as "[150994945]": the printed list without its quotes.
bool PreparedKdeRestore::write(Step& step, std::string_view restored) noexcept {
    if (step.inFile && restored.empty()) {
        return step.remove.run();
    }
    char* const text = step.inFile ? value.hold(restored.substr(1)) : value.hold(restored, '\'');
    if (text == nullptr) {
        return false;
    }
    if (!step.inFile && std::strlen(text) <= 2) {
        return true;
    }
    step.write.setArgument(step.write.argumentCount() - 1, text);
    return step.write.run();
}

// False where the bus did not answer.
bool PreparedKdeRestore::askNameHasOwner(std::string_view prefix, std::string_view name,
                                         bool& owned) noexcept {
    if (!quoteInto(busName, prefix, name)) {
        return false;
    }
    nameHasOwner.setArgument(nameHasOwner.argumentCount() - 1, busName.data());
    size_t printed = 0;
    if (!nameHasOwner.readOutput(output, printed)) {
        return false;
    }
    const std::string_view answer(output.data(), printed);
    owned = answer.find("true") != std::string_view::npos;
    return owned || answer.find("false") != std::string_view::npos;
}

bool PreparedKdeRestore::sessionIsLive(std::string_view name) noexcept {
    bool owned = false;
    return !askNameHasOwner(liveBusNamePrefix, name.substr(sessions.appId.size()), owned) || owned;
}

// kglobalaccel's file gets its text before the lock back while it holds what the lock left.
void PreparedKdeRestore::restoreSaved(Step& step) noexcept {
    size_t printed = 0;
    if (step.savedLocked.empty() || !step.savedRead.readOutput(output, printed)) {
        return;
    }
    if (printed > 0 && output[printed - 1] == '\n') {
        --printed;
    }
    if (std::string_view(output.data(), printed) == step.savedLocked) {
        step.savedWrite.run();
    }
}

// gdbus prints getGlobalShortcutsByKey's answer as "([('ALT+Tab', 'ALT+Tab',
// 'native_io_manager_..._0', ...)],)": each holder's action, its friendly name and its
// component first.
void PreparedKdeRestore::freeFromEndedSessions(PreparedCommand& holders) noexcept {
    size_t printed = 0;
    if (!holders.readOutput(output, printed)) {
        return;
    }
    const std::string_view owners(output.data(), printed);
    for (size_t at = owners.find("('"); at != std::string_view::npos;
         at = owners.find("('", at + 1)) {
        std::string_view names[3];
        size_t end = at + 1;
        bool read = true;
        for (size_t i = 0; read && i < 3; ++i) {
            read = quotedAt(owners, i == 0 ? end : end + 2, names[i], end);
        }
        if (!read || names[2].compare(0, sessions.appId.size(), sessions.appId) != 0 ||
            names[2].compare(sessions.appId.size(), sessions.componentPrefix.size(),
                             sessions.componentPrefix) != 0) {
            continue;
        }
        if (!quoteInto(component, "", names[2]) || !quoteInto(action, "", names[0])) {
            continue;
        }
        // The first such holder is the one: the check reuses output.
        if (sessionIsLive(names[2])) {
            return;
        }
        unregister.setArgument(unregister.argumentCount() - 2, component.data());
        unregister.setArgument(unregister.argumentCount() - 1, action.data());
        unregister.run();
        return;
    }
}

void PreparedKdeRestore::meetSession() noexcept { sessionGlobalAccel = globalAccel.ask(); }

bool PreparedKdeRestore::run() noexcept {
    const SettingsStoreLock storeLock(storeLockPath);
    for (PreparedCommand& holders : owners) {
        freeFromEndedSessions(holders);
    }
    bool globalAccelOwned = false;
    const bool globalAccelGone =
        !askNameHasOwner("", globalAccelBusName, globalAccelOwned) || !globalAccelOwned;
    if (globalAccelGone) {
        // One that lost only its bus lives on, and has saved by the end of the wait.
        waitForEnd(sessionGlobalAccel, daemonEndMilliseconds);
    }
    bool fileWritten = false;
    bool gaveBackAll = true;
    for (Step& step : steps) {
        if (!step.inFile && globalAccelGone) {
            restoreSaved(step);
            continue;
        }
        size_t length = 0;
        if (!readCurrent(step, length)) {
            continue;
        }
        const std::optional<std::string_view> restored =
            step.rule.valueFor(std::string_view(current.data(), length), scratch);
        if (!restored) {
            continue;
        }
        gaveBackAll = write(step, *restored) && gaveBackAll;
        fileWritten = fileWritten || step.inFile;
    }
    if (fileWritten) {
        reconfigure.run();
    }
    return gaveBackAll && !storeLock.passedAHolder();
}

} // namespace korva::platform::Linux
