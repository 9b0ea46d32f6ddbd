#include "desktop/gsettings/cinnamon/CinnamonShortcutSettingsController.h"

#include "desktop/gsettings/GnomeShortcutSettingsController.h"
#include "desktop/gsettings/cinnamon/CinnamonAppletSetting.h"
#include "desktop/gsettings/cinnamon/CinnamonShortcutTable.h"
#include "desktop/lock/SettingsReading.h"
#include "system/posix/FileContents.h"
#include "system/posix/FileRewrite.h"
#include "system/process/ProcessLauncher.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

namespace korva::platform::Linux {

namespace {

std::string userFolder(const char* variable, const char* fallbackBelowHome) {
    const char* set = std::getenv(variable);
    if (set != nullptr && set[0] == '/') {
        return set;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/" + fallbackBelowHome;
}

// Instance to file of the .json files with a number for a name in folder.
void addInstances(const std::filesystem::path& folder, std::map<std::string, std::string>& files) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        const std::string instance = path.stem().string();
        if (path.extension() == ".json" && !instance.empty() &&
            instance.find_first_not_of("0123456789") == std::string::npos) {
            files.emplace(instance, path.string());
        }
    }
}

std::string fileText(const std::string& path) {
    FileContents contents;
    if (!contents.read(path.c_str())) {
        throw std::runtime_error("[Cinnamon] Cannot read " + path);
    }
    return std::string(contents.text());
}

// The instances of applet uuid that enabled-applets' printed value names.
std::set<std::string> enabledInstances(const std::string& enabledApplets, const std::string& uuid) {
    std::set<std::string> instances;
    for (const std::string& entry :
         entriesOf(enabledApplets).value_or(std::vector<std::string>{})) {
        if (entry.size() < 2) {
            continue;
        }
        std::vector<std::string> fields;
        for (size_t begin = 1;;) {
            const size_t end = std::min(entry.find(':', begin), entry.size() - 1);
            fields.push_back(entry.substr(begin, end - begin));
            if (end == entry.size() - 1) {
                break;
            }
            begin = end + 1;
        }
        if (fields.size() >= 5 && fields[3] == uuid) {
            instances.insert(fields[4]);
        }
    }
    return instances;
}

// The shell command that tells Cinnamon, and that succeeds as well when Cinnamon is not on
// the bus; gdbus's complaint is printed only when the call failed otherwise.
std::string updateSettingCommand(const std::string& instance, const std::string& value) {
    std::string tell;
    for (const std::string& argument : cinnamonUpdateSettingArguments(instance, value)) {
        tell += (tell.empty() ? "" : " ") + quoteForShell(argument);
    }
    return "complaint=$(" + tell +
           " 2>&1 >/dev/null) || [ \"$(gdbus call --session --dest org.freedesktop.DBus "
           "--object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
           "org.Cinnamon)\" = '(false,)' ] || { printf '%s\\n' \"$complaint\" >&2; exit 1; }";
}

} // namespace

std::map<std::string, std::string> cinnamonAppletFiles(const std::string& uuid) {
    std::map<std::string, std::string> files;
    // emplace keeps the first: the current folder's file wins.
    addInstances(std::filesystem::path(userFolder("XDG_CONFIG_HOME", ".config")) / "cinnamon" /
                     "spices" / uuid,
                 files);
    addInstances(std::filesystem::path(userFolder("HOME", "")) / ".cinnamon" / "configs" / uuid,
                 files);
    return files;
}

CinnamonShortcutSettingsController::CinnamonShortcutSettingsController(
    std::shared_ptr<IDesktopShortcutSettingsController> gsettings)
    : gsettings(std::move(gsettings)) {}

std::vector<std::string> CinnamonShortcutSettingsController::schemas() {
    std::vector<std::string> names = gsettings->schemas();
    if (std::find(names.begin(), names.end(), cinnamonSchema) != names.end() &&
        !menuFiles().empty()) {
        names.emplace_back(cinnamonMenuAppletSchema);
    }
    return names;
}

std::map<std::string, std::string> CinnamonShortcutSettingsController::menuFiles() {
    std::map<std::string, std::string> files = cinnamonAppletFiles(cinnamonMenuApplet);
    const std::set<std::string> running = enabledInstances(
        gsettings->getKeyboardShortcutBinding(cinnamonSchema, cinnamonEnabledAppletsKey),
        cinnamonMenuApplet);
    for (auto file = files.begin(); file != files.end();) {
        file = running.count(file->first) != 0 ? std::next(file) : files.erase(file);
    }
    return files;
}

std::vector<std::string>
CinnamonShortcutSettingsController::relocatedSchemas(const std::string& schema,
                                                     const std::string& folder) {
    return gsettings->relocatedSchemas(schema, folder);
}

std::map<std::string, std::string>
CinnamonShortcutSettingsController::getKeyboardShortcutBindings(const std::string& schema) {
    if (schema != cinnamonMenuAppletSchema) {
        return gsettings->getKeyboardShortcutBindings(schema);
    }
    std::map<std::string, std::string> values;
    for (const auto& [instance, path] : menuFiles()) {
        const std::string text = fileText(path);
        if (const auto value = appletSettingValue(text, cinnamonMenuKeybinding)) {
            values.emplace(instance, text.substr(value->offset, value->length));
        }
    }
    return values;
}

std::string
CinnamonShortcutSettingsController::getKeyboardShortcutBinding(const std::string& schema,
                                                               const std::string& key) {
    if (schema != cinnamonMenuAppletSchema) {
        return gsettings->getKeyboardShortcutBinding(schema, key);
    }
    const auto values = getKeyboardShortcutBindings(schema);
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// The applet's file holds every instance's value itself.
bool CinnamonShortcutSettingsController::isAtDefault(const std::string& schema,
                                                     const std::string& key) {
    return schema != cinnamonMenuAppletSchema && gsettings->isAtDefault(schema, key);
}

void CinnamonShortcutSettingsController::resetKeyboardShortcutBinding(const std::string& schema,
                                                                      const std::string& key,
                                                                      int keptOpen) {
    gsettings->resetKeyboardShortcutBinding(schema, key, keptOpen);
}

void CinnamonShortcutSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                                    const std::string& key,
                                                                    const std::string& value,
                                                                    int keptOpen) {
    if (schema != cinnamonMenuAppletSchema) {
        gsettings->setKeyboardShortcutBinding(schema, key, value, keptOpen);
        return;
    }
    const auto files = menuFiles();
    const auto found = files.find(key);
    if (found == files.end()) {
        throw std::runtime_error("[Cinnamon] No settings file of the menu's instance " + key);
    }
    const FileRewrite file(found->second, "[Cinnamon]");
    std::string text = fileText(file.path());
    const auto old = appletSettingValue(text, cinnamonMenuKeybinding);
    if (!old) {
        throw std::runtime_error("[Cinnamon] No " + std::string(cinnamonMenuKeybinding) + " in " +
                                 file.path());
    }
    text.replace(old->offset, old->length, value);
    file.replace(text);
    ProcessLauncher::executeCheckedCommand(updateSettingCommand(key, value));
}

std::vector<std::string> cinnamonUpdateSettingArguments(const std::string& instance,
                                                        const std::string& value) {
    return {"gdbus",
            "call",
            "--session",
            "--dest",
            "org.Cinnamon",
            "--object-path",
            "/org/Cinnamon",
            "--method",
            "org.Cinnamon.updateSetting",
            cinnamonMenuApplet,
            instance,
            cinnamonMenuKeybinding,
            value};
}

} // namespace korva::platform::Linux
