#pragma once

#include "fakes/RecordingGuardian.h"
#include "fakes/RecordingSettingsController.h"
#include "keys/KeyChord.h"
#include "support/HermeticGSettings.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace korva::test {

// A desktop's manager on a store in memory, with a guardian that only records, and the settings
// store's lock in a folder of the test's own.
template <typename Manager> class LockedManagerFixture : public testing::Test {
protected:
    // A manager that has switched the desktop's shortcuts off and those on chords.
    std::unique_ptr<Manager> locked(const std::vector<platform::Linux::KeyChord>& chords) {
        auto made = std::make_unique<Manager>(settings, guardian);
        made->disableKeyboardShortcuts();
        made->disableShortcutsOn(chords);
        return made;
    }

    std::shared_ptr<RecordingSettingsController> settings =
        std::make_shared<RecordingSettingsController>();
    std::shared_ptr<RecordingGuardian> guardian = std::make_shared<RecordingGuardian>();

private:
    TemporaryDirectory runtime;
    ScopedEnvironmentVariable runtimeFolder{"XDG_RUNTIME_DIR", runtime.path().string()};
};

} // namespace korva::test
