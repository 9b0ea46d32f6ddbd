#include "desktop/Desktops.h"

#include "desktop/gsettings/GSettingsDesktops.h"
#include "desktop/gsettings/PreparedGSettingsRestore.h"
#include "desktop/kde/KdeDesktop.h"
#include "desktop/lxqt/LxqtDesktop.h"
#include "desktop/openbox/OpenboxDesktop.h"
#include "desktop/xfce/XfceDesktop.h"

namespace korva::platform::Linux {

const std::vector<DesktopRow> desktopRows = {
    // GNOME is told by its shell alone.
    {Desktop::gnome,
     {"gnome-shell"},
     false,
     nullptr,
     "DesktopShortcutManagerFactory => Created GNOME shortcut manager",
     &createGnomeManager},
    {Desktop::cinnamon,
     {"cinnamon"},
     false,
     "X-Cinnamon",
     "DesktopShortcutManagerFactory => Created Cinnamon shortcut manager",
     &createCinnamonManager},
    // marco also runs as other desktops' window manager: only with MATE's settings daemon.
    {Desktop::mate,
     {"marco", "mate-settings-d"},
     false,
     "MATE",
     "DesktopShortcutManagerFactory => Created MATE shortcut manager",
     &createMateManager},
    // Either of Xfce's own: its window manager or its settings daemon holds its shortcuts.
    {Desktop::xfce,
     {"xfwm4", "xfsettingsd"},
     true,
     "XFCE",
     "DesktopShortcutManagerFactory => Created Xfce shortcut manager",
     &createXfceManager},
    // KWin on either session, or kglobalaccel's own daemon (KWin's Wayland session holds it
    // inside).
    {Desktop::kde,
     {"kwin_x11", "kwin_wayland", "kglobalaccel5"},
     true,
     "KDE",
     "DesktopShortcutManagerFactory => Created KDE shortcut manager",
     &createKdeManager},
    // Budgie's window manager holds its shortcuts.
    {Desktop::budgie,
     {"budgie-wm"},
     false,
     "Budgie",
     "DesktopShortcutManagerFactory => Created Budgie shortcut manager",
     &createBudgieManager},
    // LXQt with Openbox: its global key daemon (lxqt-globalkeysd, cut to 15 bytes) beside
    // Openbox. LXQt with another window manager is that window manager's row above.
    {Desktop::lxqt,
     {"lxqt-globalkeys", "openbox"},
     false,
     "LXQt",
     "DesktopShortcutManagerFactory => Created LXQt shortcut manager",
     &createLxqtManager},
    // Openbox alone, or as the window manager of another desktop (LXDE). Its own sessions name
    // no desktop.
    {Desktop::openbox,
     {"openbox"},
     false,
     nullptr,
     "DesktopShortcutManagerFactory => Created Openbox shortcut manager",
     &createOpenboxManager},
};

const std::vector<RestoreFamily> restoreFamilies = {
    {gsettingsFamily, &prepareGSettingsRestore}, {cinnamonFamily, &prepareCinnamonRestore},
    {xfconfFamily, &prepareXfconfRestore},       {kdeFamily, &prepareKdeRestore},
    {openboxFamily, &prepareOpenboxRestore},     {lxqtFamily, &prepareLxqtRestore},
};

} // namespace korva::platform::Linux
