#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"

#include <map>
#include <string>

namespace korva::platform::Linux {

// GNOME's settings through the gsettings tool, one command per call. Failures of the tool go
// unnoticed: its exit status and standard error are not looked at.
class GnomeShortcutSettingsController : public IDesktopShortcutSettingsController {
public:
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override;
    // The printed value without surrounding whitespace; empty when nothing was printed.
    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override;
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value) override;
    void resetKeyboardShortcutBinding(const std::string& schema, const std::string& key) override;
};

// The command lines run by the controller. Schema and key are inserted as they are: schemas
// come only from the module's own tables, and keys from them or, checked to be plain key names,
// from gsettings' own listing of them.
std::string gsettingsGetCommand(const std::string& schema, const std::string& key);
std::string gsettingsListCommand(const std::string& schema);
std::string gsettingsSetCommand(const std::string& schema, const std::string& key,
                                const std::string& value);
std::string gsettingsResetCommand(const std::string& schema, const std::string& key);

// One shell word that the shell turns back into exactly text, whatever bytes it holds.
std::string quoteForShell(const std::string& text);

// Key to value of "gsettings list-recursively" output, whose lines are schema, blank, key,
// blank, value. The last line of a key wins; lines with fewer than two fields are skipped.
std::map<std::string, std::string> parseSettingsListing(const std::string& listing);

} // namespace korva::platform::Linux
