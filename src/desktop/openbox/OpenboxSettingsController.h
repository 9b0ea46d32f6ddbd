#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"

#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// Openbox's key bindings in the settings file it reads (OpenboxSettingsFile), as the one
// schema openboxKeyboardSchema: the keys of its active bindings, each with what it does.
// Writing the empty text frees a key's binding, any other text makes the key do that
// (OpenboxKeyboard says how each is written). Each write replaces the file whole; Openbox is
// told to read it again once, before the next read, as the lock reads its writes back to check
// them, rather than once for each of a lock's writes: each reading makes Openbox let go of all
// its keys and grab them anew.
class OpenboxSettingsController : public IDesktopShortcutSettingsController {
public:
    OpenboxSettingsController() = default;
    // Tells Openbox of a write that no read followed.
    ~OpenboxSettingsController() override;

    OpenboxSettingsController(const OpenboxSettingsController&) = delete;
    OpenboxSettingsController& operator=(const OpenboxSettingsController&) = delete;

    // The schema, where Openbox has a settings file to read.
    std::vector<std::string> schemas() override;
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override;
    // Empty for a key no active binding has.
    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override;
    // Openbox has no lock of its settings file, and the write has ended when this returns:
    // keptOpen has nothing to be kept open in.
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int keptOpen) override;

private:
    // The file's text, once Openbox has been told of the writes before.
    std::string readText();

    bool written = false;
};

} // namespace korva::platform::Linux
