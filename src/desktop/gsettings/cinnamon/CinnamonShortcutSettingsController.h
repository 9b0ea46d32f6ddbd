#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// Cinnamon's settings: its GSettings through the controller given, and the menu applet's
// keybinding (its Super), which is a setting of the applet's own file. The file is the schema
// cinnamonMenuAppletSchema, each instance of the applet a key (the file's name without
// ".json", as Cinnamon names instances), its value the JSON string literal of the setting as
// the file holds it. The file is rewritten as Cinnamon itself writes it, then Cinnamon is
// told to read it again (org.Cinnamon.updateSetting, as its settings tool does), which it has
// once the call returns: its menu then holds the new keys.
class CinnamonShortcutSettingsController : public IDesktopShortcutSettingsController {
public:
    explicit CinnamonShortcutSettingsController(
        std::shared_ptr<IDesktopShortcutSettingsController> gsettings);

    std::vector<std::string> schemas() override;
    std::vector<std::string> relocatedSchemas(const std::string& schema,
                                              const std::string& folder) override;
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override;
    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override;
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int keptOpen) override;
    bool isAtDefault(const std::string& schema, const std::string& key) override;
    void resetKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                      int keptOpen) override;

private:
    // Instance to file of the menu's instances that Cinnamon runs.
    std::map<std::string, std::string> menuFiles();

    std::shared_ptr<IDesktopShortcutSettingsController> gsettings;
};

// Instance to file of the menu applet's settings files, where Cinnamon reads them: in
// $XDG_CONFIG_HOME/cinnamon/spices/<uuid>/, or in ~/.cinnamon/configs/<uuid>/ for an
// instance that has only a file there.
std::map<std::string, std::string> cinnamonAppletFiles(const std::string& uuid);

// The gdbus command line that tells Cinnamon the menu's instance has value now: it reads the
// file again before it answers. A Cinnamon that is gone reads the file when it starts.
std::vector<std::string> cinnamonUpdateSettingArguments(const std::string& instance,
                                                        const std::string& value);

} // namespace korva::platform::Linux
