#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "fakes/FakeSystemApi.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
        for (const auto& chord : chords) {
            entry += std::string(" ") + (chord.shift ? "S" : "") + (chord.control ? "C" : "") +
                     (chord.alt ? "A" : "") + (chord.super ? "W" : "") + "+" +
                     std::to_string(chord.keysym);
        }
        call(entry);
        return frees;
    }

    std::vector<platform::Linux::KeyChord> keptShortcuts() const override { return keeps; }

    std::string failingCall;
    // What disableShortcutsOn says the lock has switched off.
    std::vector<platform::Linux::KeyChord> frees;
    // What keptShortcuts says the desktop keeps.
    std::vector<platform::Linux::KeyChord> keeps;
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
