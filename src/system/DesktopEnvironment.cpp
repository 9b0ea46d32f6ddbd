#include "system/DesktopEnvironment.h"

#include "system/ProcessLauncher.h"

#include <exception>

namespace korva::platform::Linux {

bool DesktopEnvironment::isGNOME() {
    try {
        // pgrep prints the ids of the matching processes and nothing when there is none.
        return !ProcessLauncher::executeCommand("pgrep -x gnome-shell").empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace korva::platform::Linux
