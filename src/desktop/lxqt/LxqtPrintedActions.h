#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// What gdbus prints of the answers of LXQt's global key daemon, read without allocating, for
// the watcher.

// One action as gdbus prints it: its shortcut and description, into the buffer given, and
// whether it is on. found is false where the daemon has no such action.
struct LxqtPrintedAction {
    bool found = false;
    std::string_view shortcut;
    std::string_view description;
    bool enabled = false;
};

// gdbus's print of getActionById's answer, "(true, 'Control+Alt+T', 'QTerminal', true,
// 'command', 'qterminal')", into action, its strings decoded into buffer. The lock reads an
// action as its shortcut while it is on and nothing while it is off. False for a print that
// does not read so or does not fit.
bool readLxqtAction(std::string_view printed, std::vector<char>& buffer,
                    LxqtPrintedAction& action) noexcept;

// In gdbus's print of getAllActions' answer, "({uint64 1: ('Control+Alt+E', 'Pcmanfm', true,
// 'command', 'pcmanfm-qt'), 2: ...},)", the action with shortcut and description, where
// exactly one has both: into action, and its id's digits (in printed) into id. False where
// none or several do, or the print does not read so.
bool findLxqtActionOf(std::string_view printed, std::string_view shortcut,
                      std::string_view description, std::vector<char>& buffer,
                      LxqtPrintedAction& action, std::string_view& id) noexcept;

} // namespace korva::platform::Linux
