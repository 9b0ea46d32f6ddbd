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
    UntakenCombinations lock() override;
    void unlock() override;
    UntakenCombinations bind(KeyCombination combination,
                             std::function<void(bool)> callback) override;
    void unbind(KeyCombination combination) override;

private:
    using Bindings = std::map<KeyCombination, std::function<void(bool)>>;

    // Sessions (PortalSession.cpp).
    // The combination's trigger; a combination that has none is named in one line, and in
    // skipped.
    static std::optional<std::string> triggerReported(const KeyCombination& combination,
                                                      UntakenCombinations& skipped);
    // Where skipped is given, the bindings that have no trigger are reported there.
    std::vector<PortalShortcut> shortcutsOfBindings(UntakenCombinations* skipped) const;
    void openSession(const std::vector<PortalShortcut>& shortcuts);
    void closeSession();
    void reopenSessionIfChanged();
    // The same where a failure is only printed: after another failure, which is the one thrown.
    void reopenSessionQuietly();
    // From kglobalaccel, or from its file where it is not running.
    void unregisterFromDesktop(const std::vector<std::string>& actions);
    void forgetInSavedShortcuts(const std::vector<std::string>& actions);
    // A CreateSession that got no answer in time, whose session the portal may make later.
    void abandonRequest(const std::string& handleToken, std::vector<std::string> actions);
    // Undoes what the portal made for an abandoned request once its answer comes.
    void undoLateSession(const std::string& requestPath);
    void clearLeftovers();
    // One line for each combination whose key the desktop keeps for a shortcut of its own;
    // those combinations.
    UntakenCombinations reportDesktopShortcuts(const std::vector<KeyCombination>& combinations);
    void releaseAllHeld();
    // Delivers now what the combination is owed: the releases of its held and queued presses.
    void releaseHeldOf(const KeyCombination& combination);

    // Event thread (PortalEvents.cpp).
    void runEventLoop();
    void handle(const DBusSignal& signal);
    void shortcutChanged(const std::string& shortcutId, bool pressed);
    // Unlocks for good, in one line: the portal closed the session, or the bus went away.
    void sessionLost(const std::string& why);
    void deliverQueuedReleases();
    void deliver(const KeyCombination& combination, bool pressed);

    // A peer lost while locked (PortalRecovery.cpp): the portal, its backend or kglobalaccel.
    void nameOwnerChanged(const std::string& name, bool wasOwned, bool isOwned);
    // One line; the session and what the lock took from the desktop go, held keys get their
    // release, and the lock is taken again at once where the peer was replaced, else once
    // awaited has an owner again (and at once too where tryNow: the bus may start it).
    void peerLost(const std::string& why, const std::string& awaited, bool tryNow);
    // Takes the desktop's shortcuts and a session again for the bindings; a failure unlocks,
    // in one line, unless quiet, which leaves the engine waiting.
    void retake(bool quiet);
    // Closes the session at the portal, quietly: for a loss the portal itself has not seen.
    void closeLostSession();
    // A new connection in the place of one whose bus went away, holding the token's name again.
    void reconnect();
    // Forgets the session here, and what kglobalaccel (or its file) keeps of it.
    void forgetSession();
    // Locked, and not waiting for a peer: the bindings have a session.
    bool holdsKeys() const { return locked && awaitedPeer.empty(); }

    std::unique_ptr<DBusConnection> bus;
    PortalClient portal;
    GlobalAccelClient globalAccel;
    std::shared_ptr<IDesktopShortcutManager> shortcutManager;
    const SessionToken sessionToken;
    Bindings bindings;
    std::mutex mutex;
    bool locked = false;
    // While locked after a peer went away: the bus name whose new owner the lock waits for.
    std::string awaitedPeer;
    std::string sessionPath;
    std::vector<PortalShortcut> registered;
    // Per shortcut id: the bindings its last Activated reached, which its Deactivated reaches.
    std::map<std::string, std::set<KeyCombination>> held;
    // Releases owed to presses whose shortcut went away, delivered by the event thread.
    std::vector<KeyCombination> queuedReleases;
    // Per request object of an abandoned CreateSession: the shortcuts it asked for.
    std::map<std::string, std::vector<std::string>> abandonedRequests;
    unsigned int requestCount = 0;
    // Set by the event thread, cleared by lock() once a new connection took the old one's place;
    // the event thread reads both without the mutex.
    std::atomic<bool> busGone{false};
    std::atomic<int> busDescriptor;
    EventWait eventWait;
    std::thread eventThread;
    std::atomic<bool> running{true};
};

} // namespace korva::platform::Linux
