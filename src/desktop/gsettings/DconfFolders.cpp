#include "desktop/gsettings/DconfFolders.h"

#include "desktop/gsettings/GnomeShortcutSettingsController.h"
#include "system/gio/SchemaName.h"
#include "system/process/ChildPrograms.h"
#include "system/process/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <exception>

namespace korva::platform::Linux {

std::vector<std::string> dconfRelocatedSchemas(const std::string& schema,
                                               const std::string& folder) {
    try {
        findOnPath("dconf");
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::string> names;
    for (const std::string& name : parseDconfFolders(
             ProcessLauncher::executeCheckedCommand("dconf list " + quoteForShell(folder)))) {
        names.push_back(relocatedSchemaName(schema, folder + name));
    }
    return names;
}

std::vector<std::string> parseDconfFolders(const std::string& listing) {
    std::vector<std::string> folders;
    for (const std::string& line : StringUtils::split(listing, "\n")) {
        // A name of dconf's own alphabet: it goes into command lines unquoted.
        const bool plain =
            line.size() > 1 && line.back() == '/' &&
            line.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") == line.size() - 1;
        if (plain) {
            folders.push_back(line);
        }
    }
    return folders;
}

} // namespace korva::platform::Linux
