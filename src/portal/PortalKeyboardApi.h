#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "keys/IPlatformApi.h"
#include "keys/KeyCombination.h"
#include "portal/SessionToken.h"
#include "system/dbus/DBusConnection.h"
#include "system/dbus/GlobalAccelClient.h"
#include "system/dbus/PortalClient.h"
#include "system/posix/EventWait.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korva::platform::Linux {

// The keyboard engine of Wayland sessions: the desktop portal's GlobalShortcuts. Locked, one
// portal session holds a shortcut for each trigger that the bindings make; Activated is a
// press and Deactivated a release. Unlocked, no session and no shortcut of this engine is
// left in the desktop.
//
// Lock order: the engine mutex first, then the connection's own; the event thread reads the
// bus with neither held.
class PortalKeyboardApi : public IPlatformApi {
public:
    // Takes a connection on which the portal answered; starts the event thread.
    PortalKeyboardApi(std::unique_ptr<DBusConnection> bus,
                      std::shared_ptr<IDesktopShortcutManager> shortcutManager);
    ~PortalKeyboardApi() override;

    PortalKeyboardApi(const PortalKeyboardApi&) = delete;
    PortalKeyboardApi& operator=(const PortalKeyboardApi&) = delete;

    // Each returns once the portal has answered: the shortcuts are in force, or gone.
    void lock() override;
    void unlock() override;
    void bind(KeyCombination combination, std::function<void(bool)> callback) override;
    void unbind(KeyCombination combination) override;

private:
    using Bindings = std::map<KeyCombination, std::function<void(bool)>>;

    // Sessions (PortalSession.cpp).
    // The combination's trigger; a combination that has none is named in one line.
    static std::optional<std::string> triggerReported(const KeyCombination& combination);
    std::vector<PortalShortcut> shortcutsOfBindings(bool reportSkipped) const;
    void openSession(const std::vector<PortalShortcut>& shortcuts);
    void closeSession();
    void reopenSessionIfChanged();
    // The same where a failure is only printed: after another failure, which is the one thrown.
    void reopenSessionQuietly();
    void unregisterFromDesktop(const std::vector<std::string>& actions);
    // A CreateSession that got no answer in time, whose session the portal may make later.
    void abandonRequest(const std::string& handleToken, std::vector<std::string> actions);
    // Undoes what the portal made for an abandoned request once its answer comes.
    void undoLateSession(const std::string& requestPath);
    void clearLeftovers();
    // One line for each combination whose key the desktop keeps for a shortcut of its own.
    void reportDesktopShortcuts(const std::vector<KeyCombination>& combinations);
    void releaseAllHeld();
    // Delivers now what the combination is owed: the releases of its held and queued presses.
    void releaseHeldOf(const KeyCombination& combination);

    // Event thread (PortalEvents.cpp).
    void runEventLoop();
    void handle(const DBusSignal& signal);
    void shortcutChanged(const std::string& shortcutId, bool pressed);
    void sessionLost(const std::string& why);
    // Closes the session at the portal, quietly: for a loss the portal itself has not seen.
    void closeLostSession();
    void deliverQueuedReleases();
    void deliver(const KeyCombination& combination, bool pressed);

    std::unique_ptr<DBusConnection> bus;
    PortalClient portal;
    GlobalAccelClient globalAccel;
    std::shared_ptr<IDesktopShortcutManager> shortcutManager;
    const SessionToken sessionToken;
    Bindings bindings;
    std::mutex mutex;
    bool locked = false;
    std::string sessionPath;
    std::vector<PortalShortcut> registered;
    // Per shortcut id: the bindings its last Activated reached, which its Deactivated reaches.
    std::map<std::string, std::set<KeyCombination>> held;
    // Releases owed to presses whose shortcut went away, delivered by the event thread.
    std::vector<KeyCombination> queuedReleases;
    // Per request object of an abandoned CreateSession: the shortcuts it asked for.
    std::map<std::string, std::vector<std::string>> abandonedRequests;
    unsigned int requestCount = 0;
    bool busGone = false;
    const int busDescriptor;
    EventWait eventWait;
    std::thread eventThread;
    std::atomic<bool> running{true};
};

} // namespace korva::platform::Linux
