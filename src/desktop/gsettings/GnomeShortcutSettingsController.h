#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/gsettings/DconfView.h"

#include <map>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// GNOME's settings through the gsettings tool, one command per call. A run that exits with
// another status than 0 throws; its complaint goes to the host's standard error. The tool
// cannot tell a setting at its default from one the user set to the same value: every setting
// counts as the user's, and goes back by a write.
class GnomeShortcutSettingsController : public IDesktopShortcutSettingsController {
public:
    std::vector<std::string> schemas() override;
    std::vector<std::string> relocatedSchemas(const std::string& schema,
                                              const std::string& folder) override;
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override;
    // The printed value without surrounding whitespace; empty when nothing was printed.
    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override;
    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int keptOpen) override;

private:
    DconfView view;
};

// The command lines run by the controller. Schema and key are inserted as they are: schemas
// come only from the module's own tables, and keys from them or, checked to be plain key names,
// from gsettings' own listing of them.
std::string gsettingsGetCommand(const std::string& schema, const std::string& key);
std::string gsettingsListCommand(const std::string& schema);
inline constexpr char gsettingsSchemasCommand[] = "gsettings list-schemas";
inline constexpr char gsettingsRelocatableSchemasCommand[] = "gsettings list-relocatable-schemas";
std::string gsettingsSetCommand(const std::string& schema, const std::string& key,
                                const std::string& value);

// One shell word that the shell turns back into exactly text, whatever bytes it holds.
std::string quoteForShell(const std::string& text);

// Key to value of "gsettings list-recursively" output, whose lines are schema, blank, key,
// blank, value. The last line of a key wins; lines with fewer than two fields are skipped.
std::map<std::string, std::string> parseSettingsListing(const std::string& listing);

} // namespace korva::platform::Linux
