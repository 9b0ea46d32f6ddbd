#include "desktop/DesktopShortcutManagerFactory.h"

#include "desktop/Desktops.h"
#include "desktop/DummyShortcutManager.h"
#include "guardian/record/RecordRepair.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <exception>
#include <string>

namespace korva::platform::Linux {

namespace {

Desktop detected(Desktop (*detect)()) {
    try {
        return detect();
    } catch (const std::exception& error) {
        writeDiagnosticLine(
            std::string("DesktopShortcutManagerFactory => Cannot tell which desktop runs: ") +
            error.what());
        return Desktop::otherDesktop;
    }
}

} // namespace

void DesktopShortcutManagerFactory::repairLeftSettings() {
    Linux::repairLeftSettings(restoreFamilies.data(),
                              restoreFamilies.data() + restoreFamilies.size());
}

std::shared_ptr<IDesktopShortcutManager>
DesktopShortcutManagerFactory::create(Desktop (*detect)()) {
    const Desktop desktop = detected(detect);
    const auto row =
        std::find_if(desktopRows.begin(), desktopRows.end(),
                     [&](const DesktopRow& candidate) { return candidate.desktop == desktop; });
    if (row != desktopRows.end()) {
        writeDiagnosticLine(row->createdLine);
        return row->createManager();
    }
    writeDiagnosticLine("DesktopShortcutManagerFactory => Created dummy shortcut manager");
    return std::make_shared<DummyShortcutManager>();
}

} // namespace korva::platform::Linux
