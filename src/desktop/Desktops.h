#pragma once

#include "desktop/DesktopEnvironment.h"
#include "desktop/IDesktopShortcutManager.h"
#include "guardian/record/RecordRepair.h"

#include <memory>
#include <vector>

namespace korva::platform::Linux {

// One row per desktop whose shortcuts a lock switches off: how it shows itself, and which
// manager it gets. A new desktop is a row here, and its manager in its family's folder.
struct DesktopRow {
    Desktop desktop;
    // The processes of its session (the kernel keeps only the first 15 bytes of a name),
    // whether any one of them tells or only all of them together, and the name it puts in
    // XDG_CURRENT_DESKTOP, if that is to count.
    std::vector<const char*> processes;
    bool anyProcessTells;
    const char* currentDesktopName;
    // The factory's line, and its manager.
    const char* createdLine;
    std::shared_ptr<IDesktopShortcutManager> (*createManager)();
};

// In the order detection asks them; GNOME first, which isGNOME() asks alone.
extern const std::vector<DesktopRow> desktopRows;

// Each store's restore, by the name its records give it, for the records whose application
// and watcher are gone.
extern const std::vector<RestoreFamily> restoreFamilies;

} // namespace korva::platform::Linux
