#include "portal/PortalKeyboardApi.h"

#include "desktop/DesktopShortcutSwitch.h"
#include "keys/KeyChords.h"
#include "util/Diagnostics.h"

#include <optional>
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

void PortalKeyboardApi::lock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (locked) {
        return;
    }
    // Before anything changes, and before a skipped binding is named: a binding the engine
    // cannot take throws here.
    const std::vector<KeyChord> chords = chordsOf(bindings);
    const std::vector<PortalShortcut> shortcuts = shortcutsOfBindings(true);
    // The desktop's own shortcuts on these keys would keep them from the portal session.
    try {
        switchOffDesktopShortcuts(*shortcutManager, chords, [&] {
            clearLeftovers();
            openSession(shortcuts);
        });
    } catch (...) {
        eventWait.wake();
        throw;
    }
    locked = true;
    std::vector<KeyCombination> combinations;
    for (const auto& binding : bindings) {
        combinations.push_back(binding.first);
    }
    reportDesktopShortcuts(combinations);
    eventWait.wake();
    writeDiagnosticLine(lockedLine);
}

void PortalKeyboardApi::unlock() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!locked) {
        return;
    }
    locked = false;
    // The session lets go of the keys first: KDE gives a key back to its own shortcut only
    // while no other holds it.
    closeSession();
    eventWait.wake();
    shortcutManager->enableKeyboardShortcuts();
    writeDiagnosticLine(unlockedLine);
}

void PortalKeyboardApi::bind(KeyCombination combination, std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> guard(mutex);
    const bool added = locked && bindings.count(combination) == 0;
    if (added) {
        if (const std::optional<KeyChord> chord = chordOf(combination)) {
            shortcutManager->disableShortcutsOn({*chord});
        }
        triggerReported(combination);
    }
    bindings.insert_or_assign(combination, std::move(callback));
    if (locked) {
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
        reportDesktopShortcuts({combination});
        eventWait.wake();
    }
}

void PortalKeyboardApi::unbind(KeyCombination combination) {
    std::lock_guard<std::mutex> guard(mutex);
    // While the callback is still there to take them, as on X11.
    releaseHeldOf(combination);
    if (bindings.erase(combination) != 0 && locked) {
        reopenSessionIfChanged();
    }
}

} // namespace korva::platform::Linux
