// The event thread of PortalKeyboardApi: turns the portal's signals into presses and releases.

#include "guardian/LockWaitCall.h"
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
            } catch (const std::exception&) {
                std::lock_guard<std::mutex> guard(mutex);
                busGone = true;
                sessionLost("the session bus went away");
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
        eventWait.waitFor(busGone ? -1 : busDescriptor.load());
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
    } else if (signal.member == "NameOwnerChanged" && signal.strings.size() == 3) {
        // (name, old owner, new owner): empty where there is none.
        nameOwnerChanged(signal.strings[0], !signal.strings[1].empty(), !signal.strings[2].empty());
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

// The keys are the desktop's again: the object stays usable, and lock() says what is wrong.
void PortalKeyboardApi::sessionLost(const std::string& why) {
    const LockWaitCall lockWaits;
    if (!locked) {
        return;
    }
    forgetSession();
    locked = false;
    awaitedPeer.clear();
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // Reported by the manager.
    }
    writeDiagnosticLine("[KeyboardApi] Unlocked: " + why);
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
