#include "desktop/GnomeShortcutManager.h"

#include "desktop/GnomeSchemas.h"
#include "desktop/GnomeShortcutSettingsController.h"
#include "util/Diagnostics.h"

#include <exception>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace korva::platform::Linux {

bool operator<(const GnomeShortcutKeybinding& left, const GnomeShortcutKeybinding& right) {
    return left.key < right.key;
}

const std::set<GnomeShortcutKeybinding> gnomeShortcutKeybindings = {
    {"overlay-key", mutterSchema, "Super_L", ""},
    {"switch-applications", windowManagerKeybindingsSchema, "['<Super>Tab']", "[]"},
    {"switch-applications-backward", windowManagerKeybindingsSchema, "['<Shift><Super>Tab']", "[]"},
    {"switch-windows", windowManagerKeybindingsSchema, "['<Alt>Tab']", "[]"},
    {"switch-windows-backward", windowManagerKeybindingsSchema, "['<Shift><Alt>Tab']", "[]"},
};

namespace {

[[noreturn]] void reportAndThrow(const std::string& message) {
    writeDiagnosticLine(message);
    throw std::runtime_error(message);
}

std::string readFailure(const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to read Gnome keyboard shortcuts. Error: " << what;
    return message.str();
}

std::string disableFailure(const GnomeShortcutKeybinding& binding, const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to disable keyboard shortcut: " << binding.schema << " "
            << binding.key << " . Error:" << what;
    return message.str();
}

std::string enableFailure(const GnomeShortcutKeybinding& binding, const std::string& value,
                          const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to set keyboard shortcut: " << binding.schema << " "
            << binding.key << " " << value << " . Error: " << what;
    return message.str();
}

} // namespace

GnomeShortcutManager::GnomeShortcutManager()
    : GnomeShortcutManager(std::make_shared<GnomeShortcutSettingsController>()) {}

GnomeShortcutManager::GnomeShortcutManager(
    std::shared_ptr<IDesktopShortcutSettingsController> settingsController)
    : settingsController(std::move(settingsController)) {
    readGnomeShortcuts();
}

void GnomeShortcutManager::readKeyboardShortcuts() { readGnomeShortcuts(); }

void GnomeShortcutManager::disableKeyboardShortcuts() {
    for (const GnomeShortcutKeybinding& binding : gnomeShortcutKeybindings) {
        try {
            settingsController->setKeyboardShortcutBinding(binding.schema, binding.key,
                                                           binding.disabledValue);
        } catch (const std::exception& error) {
            reportAndThrow(disableFailure(binding, error.what()));
        }
    }
}

// Not yet: GNOME's own shortcuts on bound keys stay as they are.
void GnomeShortcutManager::disableShortcutsOn(const std::vector<KeyChord>&) {}

void GnomeShortcutManager::enableKeyboardShortcuts() {
    for (const GnomeShortcutKeybinding& binding : gnomeShortcutKeybindings) {
        const std::string value = restoredValue(binding);
        try {
            settingsController->setKeyboardShortcutBinding(binding.schema, binding.key, value);
        } catch (const std::exception& error) {
            reportAndThrow(enableFailure(binding, value, error.what()));
        }
    }
}

void GnomeShortcutManager::readGnomeShortcuts() {
    for (const GnomeShortcutKeybinding& binding : gnomeShortcutKeybindings) {
        try {
            savedBindings[binding.key] =
                settingsController->getKeyboardShortcutBinding(binding.schema, binding.key);
        } catch (const std::exception& error) {
            reportAndThrow(readFailure(error.what()));
        }
    }
}

// A window-manager shortcut read as an empty list may be one that a process killed while
// locked left switched off: it gets its built-in default back. The overlay key has no fallback.
std::string GnomeShortcutManager::restoredValue(const GnomeShortcutKeybinding& binding) const {
    const std::string& saved = savedBindings.at(binding.key);
    if (binding.schema == windowManagerKeybindingsSchema && saved == emptyStringListText) {
        return binding.defaultValue;
    }
    return saved;
}

} // namespace korva::platform::Linux
