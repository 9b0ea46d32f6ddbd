#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/openbox/OpenboxSettingsFile.h"
#include "system/x11/RootWindowConnection.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// Openbox's key bindings in the settings file it reads (OpenboxSettingsFile), as the one
// schema openboxKeyboardSchema: the keys of its active bindings, each with what it does.
// Writing the empty text frees a key's binding, any other text makes the key do that
// (OpenboxKeyboard says how each is written). The writes until the next read go to the file
// together, as one replacement of it, and Openbox is told to read it again once: the lock
// reads its writes back to check them, and each reading makes Openbox let go of all its keys
// and grab them anew, each replacement costs a rename.
class OpenboxSettingsController : public IDesktopShortcutSettingsController {
public:
    OpenboxSettingsController() = default;
    // Writes what no read has written yet.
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
    // Openbox has no lock of its settings file, and nothing of the write outlives this
    // process: keptOpen has nothing to be kept open in.
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int keptOpen) override;
    // Names the file the lock writes the binding to.
    void describeSaved(GuardedSetting& record, bool firstTake) override;

private:
    // Writes the text of the writes so far and tells Openbox; a failure leaves the file as it
    // was and forgets them.
    void flush();
    // The file's text, once the writes before are in it.
    std::string readText();

    RootWindowConnection root;
    // The file the writes so far are for, and its text with them.
    std::optional<OpenboxSettingsFile> pendingFile;
    std::string pendingText;
};

} // namespace korva::platform::Linux
