#pragma once

#include "desktop/GtkAccelerator.h"
#include "desktop/IDesktopShortcutManager.h"
#include "fakes/FakeSystemApi.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace korva::test {

// Notes each call in the fake X server's request log, so tests see one sequence; can be told
// to fail.
class RecordingShortcutManager : public platform::Linux::IDesktopShortcutManager {
public:
    explicit RecordingShortcutManager(std::shared_ptr<FakeSystemApi> log) : log(std::move(log)) {}

    void readKeyboardShortcuts() override { call("readKeyboardShortcuts"); }
    void enableKeyboardShortcuts() override { call("enableKeyboardShortcuts"); }
    void disableKeyboardShortcuts() override { call("disableKeyboardShortcuts"); }
    std::vector<platform::Linux::KeyChord>
    disableShortcutsOn(const std::vector<platform::Linux::KeyChord>& chords) override {
        std::string entry = "disableShortcutsOn";
        std::vector<platform::Linux::KeyChord> freed;
        for (const auto& chord : chords) {
            entry += std::string(" ") + (chord.shift ? "S" : "") + (chord.control ? "C" : "") +
                     (chord.alt ? "A" : "") + (chord.super ? "W" : "") + "+" +
                     std::to_string(chord.keysym);
            if (std::any_of(frees.begin(), frees.end(), [&](const auto& shortcut) {
                    return platform::Linux::sameChord(chord, shortcut);
                })) {
                freed.push_back(chord);
            }
        }
        call(entry);
        return freed;
    }

    std::string failingCall;
    // The desktop's shortcuts that disableShortcutsOn switches off when a chord is on one.
    std::vector<platform::Linux::KeyChord> frees;
    // Desktop settings are slow to change: the display must not be locked meanwhile.
    bool calledWithDisplayLocked = false;

private:
    void call(const std::string& name) {
        log->note(name);
        calledWithDisplayLocked |= log->displayLockedByThisThread();
        // By the call's name alone, whatever its arguments.
        if (!failingCall.empty() && name.rfind(failingCall, 0) == 0) {
            throw std::runtime_error(name + " failed");
        }
    }

    std::shared_ptr<FakeSystemApi> log;
};

} // namespace korva::test
