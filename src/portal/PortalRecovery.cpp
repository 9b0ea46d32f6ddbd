// The peers of PortalKeyboardApi going away while locked: the desktop portal, its backend and
// KDE's kglobalaccel (inside KWin), each seen as its bus name changing hands.

#include "desktop/DesktopShortcutSwitch.h"
#include "desktop/kde/KConfigEntry.h"
#include "desktop/kde/KGlobalShortcutText.h"
#include "guardian/LockWaitCall.h"
#include "portal/PortalKeyboardApi.h"
#include "util/Diagnostics.h"

#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

bool isPortalBackend(const std::string& name) {
    return name.compare(0, std::string(portalBackendNamePrefix).size(), portalBackendNamePrefix) ==
           0;
}

} // namespace

void PortalKeyboardApi::nameOwnerChanged(const std::string& name, bool wasOwned, bool isOwned) {
    // On the event thread, outside any call of the application's: the give-back and the lock
    // again are one call, which waits once for a holder of the session's locks.
    const LockWaitCall lockWaits;
    if (!locked) {
        return;
    }
    if (!awaitedPeer.empty()) {
        if (isOwned && name == awaitedPeer) {
            retake(false);
        }
        return;
    }
    if (!wasOwned || sessionPath.empty()) {
        return;
    }
    if (name == desktopPortalName) {
        // The backend outlives the portal and keeps the session under the path every later
        // session of this engine needs: it would refuse them all.
        try {
            portal.closeBackendSessions(sessionPath);
        } catch (const std::exception&) {
            // None of them had it.
        }
        if (isOwned) {
            peerLost("the desktop portal was replaced", "", true);
        } else {
            peerLost("the desktop portal went away", name, false);
        }
    } else if (isPortalBackend(name)) {
        closeLostSession();
        // A backend the bus can start comes back with the next request.
        peerLost("the desktop portal's backend went away", name, true);
    } else if (name == globalAccelBusName) {
        // KWin hosts kglobalaccel, which holds the portal's shortcuts on KDE: without it they
        // fire no more, even while the portal answers, and the portal still holds the session.
        closeLostSession();
        peerLost("KDE's kglobalaccel went away with the compositor", name, false);
    }
}

// The line comes once everything is given back: a process killed after it leaves nothing that
// only the process itself could have mended.
void PortalKeyboardApi::peerLost(const std::string& why, const std::string& awaited, bool tryNow) {
    forgetSession();
    // What the lock took from the desktop comes back while no session holds the keys: to KDE's
    // file where kglobalaccel went too.
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // Reported by the manager, which tries again at the next give-back.
    }
    writeDiagnosticLine(
        "[KeyboardApi] Lost the shortcuts: " + why +
        (awaited.empty() ? "; locking again with the new one" : "; locking again once it is back"));
    awaitedPeer = awaited;
    if (tryNow) {
        retake(!awaited.empty());
    }
}

void PortalKeyboardApi::retake(bool quiet) {
    try {
        const std::vector<PortalShortcut> shortcuts = shortcutsOfBindings(nullptr);
        switchOffDesktopShortcuts(*shortcutManager, chordsOf(bindings), [&] {
            clearLeftovers();
            openSession(shortcuts);
        });
        awaitedPeer.clear();
    } catch (const std::exception& error) {
        if (!quiet) {
            awaitedPeer.clear();
            locked = false;
            writeDiagnosticLine(std::string("[KeyboardApi] Unlocked: ") + error.what());
        }
    }
    // What the calls read meanwhile waits in the connection, not on its descriptor.
    eventWait.wake();
}

// The session bus went away (with the user's session, or restarted on the same address): the
// engine's name, and every session with it, went too.
void PortalKeyboardApi::reconnect() {
    bus->reopen();
    if (!bus->requestName(SessionToken::busNameOf(sessionToken.value()))) {
        throw std::runtime_error("[KeyboardApi] Another connection holds this object's bus name " +
                                 SessionToken::busNameOf(sessionToken.value()));
    }
    abandonedRequests.clear();
    busDescriptor = bus->descriptor();
    busGone = false;
    eventWait.wake();
}

void PortalKeyboardApi::closeLostSession() {
    if (sessionPath.empty()) {
        return;
    }
    try {
        portal.closeSession(sessionPath);
    } catch (const std::exception&) {
        // The portal went too: so did its session.
    }
    eventWait.wake();
}

void PortalKeyboardApi::forgetSession() {
    std::vector<std::string> ids;
    for (const PortalShortcut& shortcut : registered) {
        ids.push_back(shortcut.id);
    }
    if (!busGone) {
        unregisterFromDesktop(ids);
    } else {
        forgetInSavedShortcuts(ids);
    }
    sessionPath.clear();
    registered.clear();
    releaseAllHeld();
}

// kglobalaccel saved the session's shortcuts in its file, and the next one would start with
// them: holding their keys against the desktop's own shortcuts, which could not have them back.
void PortalKeyboardApi::forgetInSavedShortcuts(const std::vector<std::string>& actions) {
    for (const std::string& action : actions) {
        try {
            const KConfigEntry saved(KConfigEntry::userConfigPath(globalShortcutsFile),
                                     sessionToken.component(), action);
            if (saved.read()) {
                saved.write(std::nullopt);
            }
        } catch (const std::exception& error) {
            writeDiagnosticLine(error.what());
        }
    }
}

} // namespace korva::platform::Linux
