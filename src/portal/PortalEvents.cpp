// The event thread of PortalKeyboardApi: turns the portal's signals into presses and releases.

#include "portal/PortalKeyboardApi.h"
#include "portal/PortalTriggers.h"
#include "util/Diagnostics.h"

#include <sstream>
#include <utility>

namespace korva::platform::Linux {

void PortalKeyboardApi::runEventLoop() {
    while (running) {
        std::vector<DBusSignal> signals;
        if (!busGone) {
            try {
                signals = bus->takeSignals();
            } catch (const std::exception& error) {
                std::lock_guard<std::mutex> guard(mutex);
                busGone = true;
                sessionLost(error.what());
            }
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            for (const DBusSignal& signal : signals) {
                handle(signal);
            }
            deliverQueuedReleases();
        }
        // A dead connection's descriptor would wake the thread at once, forever.
        eventWait.waitFor(busGone ? -1 : busDescriptor);
    }
}

void PortalKeyboardApi::handle(const DBusSignal& signal) {
    if (signal.interface == "org.freedesktop.portal.GlobalShortcuts") {
        // Activated and Deactivated: (session, shortcut id, timestamp, options).
        if (signal.strings.size() >= 2 && !sessionPath.empty() &&
            signal.strings[0] == sessionPath) {
            if (signal.member == "Activated") {
                shortcutChanged(signal.strings[1], true);
            } else if (signal.member == "Deactivated") {
                shortcutChanged(signal.strings[1], false);
            }
        }
    } else if (signal.member == "Response") {
        undoLateSession(signal.path);
    } else if (signal.member == "Closed") {
        if (!sessionPath.empty() && signal.path == sessionPath) {
            sessionLost("the portal closed the shortcut session");
        }
    } else if (signal.member == "NameOwnerChanged") {
        // (name, old owner, new owner): an empty new owner means the name's owner has gone.
        // KWin hosts kglobalaccel, which holds the portal's shortcuts on KDE: without it they
        // fire no more, even while the portal answers.
        if (signal.strings.size() == 3 && signal.strings[2].empty()) {
            if (signal.strings[0] == globalAccelBusName) {
                // The portal still holds the session, under the path every later session of
                // this engine needs: it would refuse them all.
                closeLostSession();
                sessionLost("KDE's kglobalaccel went away with the compositor");
            } else {
                sessionLost("the desktop portal went away");
            }
        }
    }
}

// A held combination repeats Activated: each is a press, and Deactivated the one release.
void PortalKeyboardApi::shortcutChanged(const std::string& shortcutId, bool pressed) {
    if (!pressed) {
        const auto pressedOnes = held.find(shortcutId);
        if (pressedOnes == held.end()) {
            return;
        }
        const std::set<KeyCombination> combinations = std::move(pressedOnes->second);
        held.erase(pressedOnes);
        for (const KeyCombination& combination : combinations) {
            deliver(combination, false);
        }
        return;
    }
    if (!locked) {
        return;
    }
    std::set<KeyCombination>& reached = held[shortcutId];
    for (const auto& binding : bindings) {
        if (portalTriggerOf(binding.first) == shortcutId) {
            reached.insert(binding.first);
            deliver(binding.first, true);
        }
    }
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
    // What the call read meanwhile waits in the connection, not on its descriptor.
    eventWait.wake();
}

// The keys are the desktop's again: the object stays usable, and lock() says what is wrong.
void PortalKeyboardApi::sessionLost(const std::string& why) {
    if (sessionPath.empty()) {
        return;
    }
    writeDiagnosticLine("[KeyboardApi] Unlocked: " + why);
    sessionPath.clear();
    // What kglobalaccel still keeps of the session would keep the desktop's shortcuts from
    // coming back.
    std::vector<std::string> ids;
    for (const PortalShortcut& shortcut : registered) {
        ids.push_back(shortcut.id);
    }
    if (!busGone) {
        unregisterFromDesktop(ids);
    }
    registered.clear();
    locked = false;
    releaseAllHeld();
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // Reported by the manager.
    }
}

void PortalKeyboardApi::deliverQueuedReleases() {
    for (const KeyCombination& combination : std::exchange(queuedReleases, {})) {
        deliver(combination, false);
    }
}

// A release for a binding that is gone reaches nobody.
void PortalKeyboardApi::deliver(const KeyCombination& combination, bool pressed) {
    const auto binding = bindings.find(combination);
    if (binding == bindings.end()) {
        return;
    }
    try {
        binding->second(pressed);
    } catch (const std::exception& error) {
        std::ostringstream line;
        line << "Error " << error.what() << " Key: " << std::hex << combination.KeyCode();
        writeDiagnosticLine(line.str());
    }
}

} // namespace korva::platform::Linux
