#include "portal/PortalKeyboardApi.h"

#include "desktop/DesktopShortcutSwitch.h"
#include "keys/KeyChords.h"
#include "system/posix/SandboxInfo.h"
#include "util/Diagnostics.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace korva::platform::Linux {

PortalKeyboardApi::PortalKeyboardApi(std::unique_ptr<DBusConnection> bus,
                                     std::shared_ptr<IDesktopShortcutManager> shortcutManager)
    : bus(std::move(bus)), portal(*this->bus), globalAccel(*this->bus),
      shortcutManager(std::move(shortcutManager)),
      sessionToken([this](const std::string& name) { return this->bus->requestName(name); }),
      busDescriptor(this->bus->descriptor()) {
    this->bus->subscribe(desktopPortalName,
                         "type='signal',interface='org.freedesktop.portal.GlobalShortcuts'");
    this->bus->subscribe(desktopPortalName,
                         "type='signal',interface='org.freedesktop.portal.Session',"
                         "member='Closed'");
    for (const char* name : {desktopPortalName, globalAccelBusName}) {
        this->bus->subscribe(busDriverName,
                             std::string("type='signal',member='NameOwnerChanged',arg0='") + name +
                                 "'");
    }
    // The namespace match wants the names' common part without its dot.
    std::string backends(portalBackendNamePrefix);
    backends.pop_back();
    this->bus->subscribe(busDriverName, "type='signal',member='NameOwnerChanged',arg0namespace='" +
                                            backends + "'");
    eventThread = std::thread(&PortalKeyboardApi::runEventLoop, this);
}

PortalKeyboardApi::~PortalKeyboardApi() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (locked) {
            try {
                closeSession();
            } catch (const std::exception& error) {
                writeDiagnosticLine(error.what());
            }
        }
    }
    running = false;
    eventWait.wake();
    eventThread.join();
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // The manager has already reported its failure; a destructor must not throw.
    }
}

UntakenCombinations PortalKeyboardApi::lock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (locked) {
        return {};
    }
    if (busGone) {
        reconnect();
    }
    // Before anything changes, and before a skipped binding is named: a binding the engine
    // cannot take throws here.
    const std::vector<KeyChord> chords = chordsOf(bindings);
    UntakenCombinations untaken;
    const std::vector<PortalShortcut> shortcuts = shortcutsOfBindings(&untaken);
    // The desktop's own shortcuts on these keys would keep them from the portal session.
    try {
        switchOffDesktopShortcuts(*shortcutManager, chords, [&] {
            clearLeftovers();
            openSession(shortcuts);
        });
    } catch (const std::exception& error) {
        eventWait.wake();
        // A Flatpak sandbox's bus proxy answers a call its filter refuses with the bare name of
        // a D-Bus error, for a service it hides (KDE's kglobalaccel) or a name it denies.
        const std::string what = error.what();
        if (!sandboxAppId().empty() &&
            what.find("org.freedesktop.DBus.Error.") != std::string::npos) {
            throw std::runtime_error("[KeyboardApi] The sandbox of " + sandboxAppId() +
                                     " refused the lock: its bus proxy lets no call through to "
                                     "what the lock needs (" +
                                     what + ")");
        }
        throw;
    }
    locked = true;
    std::vector<KeyCombination> combinations;
    for (const auto& binding : bindings) {
        combinations.push_back(binding.first);
    }
    for (UntakenCombination& kept : reportDesktopShortcuts(combinations)) {
        untaken.push_back(std::move(kept));
    }
    eventWait.wake();
    writeDiagnosticLine(lockedLine);
    return untaken;
}

void PortalKeyboardApi::unlock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!locked) {
        return;
    }
    // The session lets go of the keys first: KDE gives a key back to its own shortcut only
    // while no other holds it.
    closeSession();
    eventWait.wake();
    try {
        shortcutManager->enableKeyboardShortcuts();
    } catch (...) {
        // A failed unlock leaves the keyboard locked, to be unlocked again: the bindings get a
        // session again.
        reopenSessionQuietly();
        throw;
    }
    locked = false;
    awaitedPeer.clear();
    writeDiagnosticLine(unlockedLine);
}

UntakenCombinations PortalKeyboardApi::bind(KeyCombination combination,
                                            std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> guard(mutex);
    const bool added = holdsKeys() && bindings.count(combination) == 0;
    UntakenCombinations untaken;
    if (added) {
        if (const std::optional<KeyChord> chord = chordOf(combination)) {
            shortcutManager->disableShortcutsOn({*chord});
        }
        triggerReported(combination, untaken);
    }
    bindings.insert_or_assign(combination, std::move(callback));
    if (holdsKeys()) {
        try {
            reopenSessionIfChanged();
        } catch (...) {
            // The caller records no binding when bind() throws: the engine keeps none either,
            // and the other bindings get a session again.
            bindings.erase(combination);
            reopenSessionQuietly();
            throw;
        }
    }
    if (added) {
        for (UntakenCombination& kept : reportDesktopShortcuts({combination})) {
            untaken.push_back(std::move(kept));
        }
        eventWait.wake();
    }
    return untaken;
}

void PortalKeyboardApi::unbind(KeyCombination combination) {
    std::lock_guard<std::mutex> guard(mutex);
    // While the callback is still there to take them, as on X11.
    releaseHeldOf(combination);
    if (bindings.erase(combination) != 0 && holdsKeys()) {
        reopenSessionIfChanged();
    }
}

} // namespace korva::platform::Linux
