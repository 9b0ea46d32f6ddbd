#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/gsettings/DconfView.h"
#include "system/gio/InProcessGSettings.h"

#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The desktop's GSettings read and written in this process, with the values as the gsettings
// tool prints and takes them: one library call where the tool costs a process.
class InProcessSettingsController : public IDesktopShortcutSettingsController {
public:
    // writesTogether as the store takes it.
    explicit InProcessSettingsController(bool writesTogether = false) : store(writesTogether) {}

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
    DconfView view;
    // Throws out of the constructor where GIO cannot be loaded.
    InProcessGSettings store;
};

} // namespace korva::platform::Linux
