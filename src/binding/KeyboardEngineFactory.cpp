#include "binding/KeyboardEngineFactory.h"

#include "keyboard/KeyboardApi.h"
#include "portal/PortalKeyboardApi.h"
#include "system/dbus/DBusConnection.h"
#include "system/dbus/PortalClient.h"
#include "system/x11/SystemApi.h"
#include "util/Diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace korva::platform::Linux {

namespace {

constexpr const char* linePrefix = "KeyboardEngineFactory => ";

bool isWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && *display != '\0') ||
           (sessionType != nullptr && std::strcmp(sessionType, "wayland") == 0);
}

} // namespace

std::shared_ptr<IPlatformApi>
KeyboardEngineFactory::create(std::shared_ptr<IDesktopShortcutManager> shortcutManager) {
    // A plain X11 session loads no D-Bus library and says nothing new.
    if (isWaylandSession()) {
        std::string why;
        try {
            auto bus = std::make_unique<DBusConnection>();
            const std::uint32_t version = PortalClient(*bus).globalShortcutsVersion();
            // A copy of the manager: the X11 engine takes it where this one cannot be made.
            auto engine = std::make_shared<PortalKeyboardApi>(std::move(bus), shortcutManager);
            writeDiagnosticLine(std::string(linePrefix) +
                                "Created portal keyboard engine (GlobalShortcuts version " +
                                std::to_string(version) + ")");
            return engine;
        } catch (const std::exception& error) {
            why = error.what();
        }
        writeDiagnosticLine(std::string(linePrefix) +
                            "Created X11 keyboard engine through XWayland: keys typed into "
                            "Wayland windows are not seen (" +
                            why + ")");
    }
    return std::make_shared<KeyboardApi>(std::make_shared<SystemApi>(), std::move(shortcutManager));
}

} // namespace korva::platform::Linux
