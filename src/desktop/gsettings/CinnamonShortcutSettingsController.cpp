#include "desktop/gsettings/CinnamonShortcutSettingsController.h"

#include "desktop/gsettings/CinnamonAppletSetting.h"
#include "desktop/gsettings/CinnamonShortcutTable.h"
#include "desktop/gsettings/GnomeShortcutSettingsController.h"
#include "system/posix/FileContents.h"
#include "system/posix/FileRewrite.h"
#include "system/process/ProcessLauncher.h"

#include <cstdlib>
#include <filesystem>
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
    if (!cinnamonAppletFiles(cinnamonMenuApplet).empty()) {
        names.emplace_back(cinnamonMenuAppletSchema);
    }
    return names;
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
    for (const auto& [instance, path] : cinnamonAppletFiles(cinnamonMenuApplet)) {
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

void CinnamonShortcutSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                                    const std::string& key,
                                                                    const std::string& value,
                                                                    int keptOpen) {
    if (schema != cinnamonMenuAppletSchema) {
        gsettings->setKeyboardShortcutBinding(schema, key, value, keptOpen);
        return;
    }
    const auto files = cinnamonAppletFiles(cinnamonMenuApplet);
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
    std::string command;
    for (const std::string& argument : cinnamonUpdateSettingArguments(key, value)) {
        command += (command.empty() ? "" : " ") + quoteForShell(argument);
    }
    ProcessLauncher::executeCheckedCommand(command);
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
