#pragma once

#include "system/ISettingsGuardian.h"

#include <string>
#include <vector>

namespace korva::test {

// Notes what a settings guardian is told, in order.
class RecordingGuardian : public platform::Linux::ISettingsGuardian {
public:
    void guard(const std::vector<platform::Linux::GuardedSetting>& settings) override {
        calls.push_back("guard");
        guarded = settings;
    }
    void dismiss() override {
        calls.push_back("dismiss");
        guarded.clear();
    }
    bool anotherLockIsGuarded() override { return anotherLock; }

    // What anotherLockIsGuarded() answers.
    bool anotherLock = false;
    std::vector<std::string> calls;
    // What it would restore were the process to die now.
    std::vector<platform::Linux::GuardedSetting> guarded;
};

} // namespace korva::test
