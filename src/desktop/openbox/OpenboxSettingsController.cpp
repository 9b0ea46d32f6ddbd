#include "desktop/openbox/OpenboxSettingsController.h"

#include "desktop/openbox/OpenboxKeyboard.h"
#include "desktop/openbox/OpenboxSettingsFile.h"
#include "desktop/openbox/OpenboxShortcutTable.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace korva::platform::Linux {

namespace {

void checkSchema(const std::string& schema) {
    if (schema != openboxKeyboardSchema) {
        throw std::runtime_error("Openbox has no settings " + schema);
    }
}

} // namespace

OpenboxSettingsController::~OpenboxSettingsController() {
    try {
        flush();
    } catch (const std::exception&) {
        // Nothing of it was written: the file is as it was.
    }
}

void OpenboxSettingsController::flush() {
    if (!pendingFile) {
        return;
    }
    const OpenboxSettingsFile file = *std::exchange(pendingFile, std::nullopt);
    file.write(std::exchange(pendingText, {}));
    reconfigureOpenbox(root);
}

std::string OpenboxSettingsController::readText() {
    flush();
    const std::optional<std::string> text = OpenboxSettingsFile::find(root).read();
    if (!text) {
        throw std::runtime_error("Openbox has no settings file");
    }
    return *text;
}

std::vector<std::string> OpenboxSettingsController::schemas() {
    if (!OpenboxSettingsFile::find(root).read()) {
        return {};
    }
    return {openboxKeyboardSchema};
}

std::map<std::string, std::string>
OpenboxSettingsController::getKeyboardShortcutBindings(const std::string& schema) {
    checkSchema(schema);
    const std::string text = readText();
    std::map<std::string, std::string> bindings;
    OpenboxKeybinds keybinds(text);
    for (OpenboxKeybind keybind; keybinds.next(keybind);) {
        // The first of several bindings of a key is the one Openbox keeps.
        if (!keybind.freed && !keybind.actions.empty()) {
            bindings.emplace(std::string(keybind.key), std::string(keybind.actions));
        }
    }
    return bindings;
}

std::string OpenboxSettingsController::getKeyboardShortcutBinding(const std::string& schema,
                                                                  const std::string& key) {
    checkSchema(schema);
    return std::string(openboxActions(readText(), key));
}

void OpenboxSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                           const std::string& key,
                                                           const std::string& value,
                                                           int /*keptOpen*/) {
    checkSchema(schema);
    const OpenboxSettingsFile file = pendingFile ? *pendingFile : OpenboxSettingsFile::find(root);
    std::optional<std::string> text = pendingFile ? pendingText : file.read();
    if (!text) {
        throw std::runtime_error("Openbox has no settings file");
    }
    OpenboxEdit edit;
    if (!planOpenboxWrite(*text, key, value, edit)) {
        return;
    }
    std::string edited(edit.editedSize(*text), '\0');
    edit.apply(*text, edited.data());
    pendingText = std::move(edited);
    pendingFile = file;
}

void OpenboxSettingsController::describeSaved(GuardedSetting& record, bool /*firstTake*/) {
    if (record.schema == openboxKeyboardSchema) {
        record.file = pendingFile ? pendingFile->path : OpenboxSettingsFile::find(root).path;
    }
}

} // namespace korva::platform::Linux
