#pragma once

#include "guardian/ISettingsGuardian.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace korva::test {

// Notes what a settings guardian is told, in order, and can refuse to guard.
class RecordingGuardian : public platform::Linux::ISettingsGuardian {
public:
    void guard(const std::vector<platform::Linux::GuardedSetting>& settings) override {
        calls.push_back("guard");
        if (refuses) {
            throw std::runtime_error("no watcher");
        }
        guarded = settings;
    }
    void dismiss() override {
        calls.push_back("dismiss");
        guarded.clear();
    }

    bool refuses = false;
    std::vector<std::string> calls;
    // What it would restore were the process to die now.
    std::vector<platform::Linux::GuardedSetting> guarded;
};

} // namespace korva::test
