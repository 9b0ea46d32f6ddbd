#pragma once

#include <string>

namespace korva::platform::Linux {

// An XDG autostart entry that gives back, at the user's next login, the settings of records
// no running process or watcher holds: there only while a record is. It runs the program this
// process runs (node, or an Electron application as node) with this module's file.

// $XDG_CONFIG_HOME/autostart/native-io-manager-restore.desktop, else under ~/.config. Throws
// std::runtime_error where neither is known.
std::string loginRepairEntryPath();

// The entry's text for program and module.
std::string loginRepairEntryText(const std::string& program, const std::string& module);

// Writes the entry at path in full before it takes the place of any old one. Throws
// std::runtime_error when it cannot, or cannot tell the program or module.
void writeLoginRepairEntry(const std::string& path);

} // namespace korva::platform::Linux
