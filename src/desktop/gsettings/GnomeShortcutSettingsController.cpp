/*
 * Reads and writes settings by running the gsettings tool and parsing what it prints. Each method
 * builds one command line, and ProcessLauncher runs it and throws on failure, so a failed read
 * does not look like an empty result. Writes first pass the check of the dconf view. Values stay
 * in their printed form throughout, so what a read returned can be handed back to a write as it
 * is.
 */
#include "desktop/gsettings/GnomeShortcutSettingsController.h"

#include "desktop/gsettings/DconfFolders.h"
#include "system/process/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <sstream>
#include <vector>

namespace korva::platform::Linux {

std::vector<std::string> GnomeShortcutSettingsController::schemas() {
    std::vector<std::string> names;
    for (const std::string& line : StringUtils::split(
             ProcessLauncher::executeCheckedCommand(gsettingsSchemasCommand), "\n")) {
        // The output ends with a newline, which leaves an empty last piece that is no schema.
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    return names;
}

std::vector<std::string>
GnomeShortcutSettingsController::relocatedSchemas(const std::string& schema,
                                                  const std::string& folder) {
    for (const std::string& line : StringUtils::split(
             ProcessLauncher::executeCheckedCommand(gsettingsRelocatableSchemasCommand), "\n")) {
        // A schema that is not installed as relocatable gives an empty list, without a look into
        // dconf's folders.
        if (line == schema) {
            return dconfRelocatedSchemas(schema, folder);
        }
    }
    return {};
}

std::map<std::string, std::string>
GnomeShortcutSettingsController::getKeyboardShortcutBindings(const std::string& schema) {
    return parseSettingsListing(
        ProcessLauncher::executeCheckedCommand(gsettingsListCommand(schema)));
}

std::string GnomeShortcutSettingsController::getKeyboardShortcutBinding(const std::string& schema,
                                                                        const std::string& key) {
    // Takes off the newline the tool ends its output with. Blanks inside a string value survive,
    // since they stand within its printed quotes.
    return StringUtils::trim(
        ProcessLauncher::executeCheckedCommand(gsettingsGetCommand(schema, key)));
}

void GnomeShortcutSettingsController::setKeyboardShortcutBinding(const std::string& schema,
                                                                 const std::string& key,
                                                                 const std::string& value,
                                                                 int keptOpen) {
    // Throws before the tool is started, so a refused write changes nothing.
    view.requireSessionViewBeforeWriting();
    ProcessLauncher::executeCheckedCommand(gsettingsSetCommand(schema, key, value), keptOpen);
}

std::string gsettingsGetCommand(const std::string& schema, const std::string& key) {
    std::ostringstream command;
    command << "gsettings get " << schema << " " << key;
    return command.str();
}

std::string gsettingsListCommand(const std::string& schema) {
    std::ostringstream command;
    command << "gsettings list-recursively " << schema;
    return command.str();
}

std::string gsettingsSetCommand(const std::string& schema, const std::string& key,
                                const std::string& value) {
    std::ostringstream command;
    // The value alone is quoted: printed accelerators hold blanks, quotes and angle brackets,
    // which the shell would take as word breaks, quoting and redirections. A plain <Alt>Tab would
    // read from a file named Alt.
    command << "gsettings set " << schema << " " << key << " " << quoteForShell(value);
    return command.str();
}

// Inside single quotes the shell gives every byte its literal meaning; only a single quote
// cannot appear there, so it closes the quotes, stands escaped on its own and reopens them.
std::string quoteForShell(const std::string& text) {
    std::string quoted = "'";
    for (char byte : text) {
        if (byte == '\'') {
            // So it's becomes 'it'\''s'. An empty text still gives '', one empty word, where
            // nothing at all would drop the argument.
            quoted += "'\\''";
        } else {
            quoted += byte;
        }
    }
    quoted += "'";
    return quoted;
}

std::map<std::string, std::string> parseSettingsListing(const std::string& listing) {
    std::map<std::string, std::string> bindings;
    for (const std::string& line : StringUtils::split(listing, "\n")) {
        // The empty piece after the final newline has a single field as well.
        const std::vector<std::string> fields = StringUtils::split(line, " ");
        // The line "org.gnome.mutter overlay-key 'Super_L'" has three fields: the second is the
        // key and the rest the value. A list such as ['<Alt>F4', '<Super>q'] is split at its blank
        // too, and is put together again below.
        if (fields.size() < 2) {
            continue;
        }
        // Rejoining keeps every blank of the value, also runs of them.
        bindings[fields[1]] = StringUtils::join(fields, " ", 2);
    }
    return bindings;
}

} // namespace korva::platform::Linux
