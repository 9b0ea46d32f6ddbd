// The portal session of PortalKeyboardApi: which shortcuts it holds, and opening and closing it.

#include "desktop/kde/QtKeyCodes.h"
#include "keys/KeyChords.h"
#include "portal/PortalKeyboardApi.h"
#include "portal/PortalTriggers.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

// How long lock(), bind() and unbind() wait for the portal to answer a request.
constexpr std::chrono::milliseconds responseTimeout{5000};

std::vector<std::string> idsOf(const std::vector<PortalShortcut>& shortcuts) {
    std::vector<std::string> ids;
    for (const PortalShortcut& shortcut : shortcuts) {
        ids.push_back(shortcut.id);
    }
    return ids;
}

} // namespace

std::optional<std::string> PortalKeyboardApi::triggerReported(const KeyCombination& combination,
                                                              UntakenCombinations& skipped) {
    std::optional<std::string> trigger = portalTriggerOf(combination);
    if (!trigger) {
        const std::string line = "[KeyboardApi] Skipped key " +
                                 std::to_string(combination.KeyCode()) +
                                 ": the desktop portal takes no shortcut of a modifier key "
                                 "alone, nor of a key outside the key table";
        writeDiagnosticLine(line);
        skipped.push_back({combination, UntakenCombination::Reason::NoKey, line});
    }
    return trigger;
}

// One shortcut per trigger, named by it: bindings that differ only in a side share it.
std::vector<PortalShortcut>
PortalKeyboardApi::shortcutsOfBindings(UntakenCombinations* skipped) const {
    std::map<std::string, PortalShortcut> byTrigger;
    for (const auto& binding : bindings) {
        const std::optional<std::string> trigger = skipped != nullptr
                                                       ? triggerReported(binding.first, *skipped)
                                                       : portalTriggerOf(binding.first);
        if (!trigger) {
            continue;
        }
        byTrigger.emplace(*trigger, PortalShortcut{*trigger, *trigger, *trigger});
    }
    std::vector<PortalShortcut> shortcuts;
    for (auto& entry : byTrigger) {
        shortcuts.push_back(std::move(entry.second));
    }
    return shortcuts;
}

void PortalKeyboardApi::openSession(const std::vector<PortalShortcut>& shortcuts) {
    if (shortcuts.empty()) {
        return;
    }
    const std::string& token = sessionToken.value();
    const std::string handleToken = token + "_" + std::to_string(++requestCount);
    PortalResponse created;
    try {
        created = portal.createSession(handleToken, token, shortcuts, responseTimeout);
    } catch (const UnansweredRequest&) {
        abandonRequest(handleToken, idsOf(shortcuts));
        throw;
    }
    const auto session = created.results.find("session_handle");
    if (created.code != 0 || session == created.results.end()) {
        throw std::runtime_error("[KeyboardApi] The desktop portal refused a shortcut session "
                                 "(answer " +
                                 std::to_string(created.code) + ")");
    }
    sessionPath = session->second;
    registered = shortcuts;
    try {
        // Plasma 5.27 took the shortcuts with the session already and answers this with a
        // failure of its own; later versions take them here.
        portal.bindShortcuts(sessionPath, shortcuts, token + "_" + std::to_string(++requestCount),
                             responseTimeout);
    } catch (...) {
        closeSession();
        throw;
    }
}

void PortalKeyboardApi::closeSession() {
    if (sessionPath.empty()) {
        return;
    }
    try {
        portal.closeSession(sessionPath);
    } catch (const std::exception& error) {
        // The portal may be gone with it: what kglobalaccel keeps is still dropped below.
        writeDiagnosticLine(error.what());
    }
    unregisterFromDesktop(idsOf(registered));
    sessionPath.clear();
    registered.clear();
    releaseAllHeld();
}

void PortalKeyboardApi::reopenSessionIfChanged() {
    const std::vector<PortalShortcut> shortcuts = shortcutsOfBindings(nullptr);
    if (idsOf(shortcuts) == idsOf(registered)) {
        return;
    }
    closeSession();
    openSession(shortcuts);
    eventWait.wake();
}

void PortalKeyboardApi::reopenSessionQuietly() {
    try {
        reopenSessionIfChanged();
    } catch (const std::exception& error) {
        writeDiagnosticLine(error.what());
    }
}

// KDE's kglobalaccel keeps a portal shortcut, and the key with it, after its session closed.
void PortalKeyboardApi::unregisterFromDesktop(const std::vector<std::string>& actions) {
    try {
        if (actions.empty()) {
            return;
        }
        if (!bus->nameHasOwner(globalAccelBusName)) {
            forgetInSavedShortcuts(actions);
            return;
        }
        for (const std::string& action : actions) {
            globalAccel.unregisterAction(sessionToken.component(), action);
        }
    } catch (const std::exception& error) {
        writeDiagnosticLine(error.what());
    }
}

void PortalKeyboardApi::abandonRequest(const std::string& handleToken,
                                       std::vector<std::string> actions) {
    try {
        const std::string requestPath = portal.objectPath("request", handleToken);
        bus->subscribe(desktopPortalName,
                       "type='signal',interface='org.freedesktop.portal.Request',"
                       "member='Response',path='" +
                           requestPath + "'");
        abandonedRequests.emplace(requestPath, std::move(actions));
    } catch (const std::exception& error) {
        writeDiagnosticLine(error.what());
    }
}

// A session made after lock() gave up on it would hold its keys while unlocked, and its path,
// which is the token's, would make the portal refuse every later session of this engine.
void PortalKeyboardApi::undoLateSession(const std::string& requestPath) {
    const auto abandoned = abandonedRequests.find(requestPath);
    if (abandoned == abandonedRequests.end()) {
        return;
    }
    std::vector<std::string> actions = std::move(abandoned->second);
    abandonedRequests.erase(abandoned);
    try {
        const std::string latePath = portal.objectPath("session", sessionToken.value());
        // A session of this engine at that path now means the late one was refused.
        if (latePath != sessionPath) {
            portal.closeSession(latePath);
        }
    } catch (const std::exception&) {
        // The answer was a refusal, and there is no session to close.
    }
    const std::vector<std::string> inForce = idsOf(registered);
    actions.erase(std::remove_if(actions.begin(), actions.end(),
                                 [&](const std::string& action) {
                                     return std::find(inForce.begin(), inForce.end(), action) !=
                                            inForce.end();
                                 }),
                  actions.end());
    unregisterFromDesktop(actions);
    // This runs on the event thread: what these calls read waits in the connection, not on
    // its descriptor.
    eventWait.wake();
}

// What runs of this application that ended without unlocking left registered: under this
// engine's token, and under the tokens no live engine of the application holds.
void PortalKeyboardApi::clearLeftovers() {
    try {
        if (!bus->nameHasOwner(globalAccelBusName)) {
            return;
        }
        const auto held = [this](const std::string& name) { return bus->nameHasOwner(name); };
        for (const std::string& component : globalAccel.components()) {
            if (component != sessionToken.component() &&
                !SessionToken::isLeftover(component, held)) {
                continue;
            }
            for (const std::string& action : globalAccel.componentActions(component)) {
                globalAccel.unregisterAction(component, action);
            }
        }
    } catch (const std::exception& error) {
        writeDiagnosticLine(error.what());
    }
}

// The portal cannot take a key the desktop gives to a shortcut of its own, and does not say so:
// kglobalaccel does.
UntakenCombinations
PortalKeyboardApi::reportDesktopShortcuts(const std::vector<KeyCombination>& combinations) {
    UntakenCombinations kept;
    try {
        if (!bus->nameHasOwner(globalAccelBusName)) {
            return kept;
        }
        // Per trigger, the line printed for it: the bindings that share it share the line.
        std::map<std::string, std::string> reported;
        for (const KeyCombination& combination : combinations) {
            const std::optional<std::string> trigger = portalTriggerOf(combination);
            const std::optional<KeyChord> chord = chordOf(combination);
            const std::optional<int> qtKey = chord ? qtKeyOf(*chord) : std::nullopt;
            if (!trigger || !qtKey) {
                continue;
            }
            if (const auto line = reported.find(*trigger); line != reported.end()) {
                if (!line->second.empty()) {
                    kept.push_back(
                        {combination, UntakenCombination::Reason::Desktop, line->second});
                }
                continue;
            }
            std::string& line = reported[*trigger];
            std::string owners;
            for (const GlobalShortcutInfo& owner : globalAccel.shortcutsOnKey(*qtKey)) {
                if (owner.component != sessionToken.component()) {
                    owners += (owners.empty() ? "" : ", ") + owner.actionName + " of " +
                              owner.componentName;
                }
            }
            if (!owners.empty()) {
                line =
                    "[KeyboardApi] " + *trigger + " stays the desktop's: it belongs to " + owners;
                writeDiagnosticLine(line);
                kept.push_back({combination, UntakenCombination::Reason::Desktop, line});
            }
        }
    } catch (const std::exception& error) {
        writeDiagnosticLine(error.what());
    }
    return kept;
}

void PortalKeyboardApi::releaseAllHeld() {
    for (const auto& shortcut : held) {
        queuedReleases.insert(queuedReleases.end(), shortcut.second.begin(), shortcut.second.end());
    }
    held.clear();
}

void PortalKeyboardApi::releaseHeldOf(const KeyCombination& combination) {
    const auto same = [&](const KeyCombination& other) {
        return !(other < combination) && !(combination < other);
    };
    std::size_t owed = 0;
    for (auto& shortcut : held) {
        owed += shortcut.second.erase(combination);
    }
    const auto queued = std::remove_if(queuedReleases.begin(), queuedReleases.end(), same);
    owed += static_cast<std::size_t>(queuedReleases.end() - queued);
    queuedReleases.erase(queued, queuedReleases.end());
    for (; owed > 0; --owed) {
        deliver(combination, false);
    }
}

} // namespace korva::platform::Linux
