#pragma once

#include "system/ISettingsGuardian.h"

#include <string>
#include <vector>

namespace korva::platform::Linux {

// The restore of guarded settings, made ready in full before a fork: every argument vector
// and buffer exists beforehand, so that the forked child of a multi-threaded process can run
// it with async-signal-safe calls alone. The values reach gsettings as arguments of execve,
// never through a shell.
class PreparedRestore {
public:
    // Throws std::runtime_error when no gsettings is found on the PATH.
    explicit PreparedRestore(const std::vector<GuardedSetting>& settings);

    PreparedRestore(const PreparedRestore&) = delete;
    PreparedRestore& operator=(const PreparedRestore&) = delete;

    // Async-signal-safe. For each setting in order: only if "gsettings get" prints exactly its
    // locked value, "gsettings set" writes the value to restore or "gsettings reset" gives
    // the default back. Failures leave that setting as it is.
    void run() noexcept;

private:
    struct Step {
        std::vector<std::string> readArguments;
        std::vector<std::string> writeArguments;
        std::string expectedOutput;
        std::vector<char*> readArgv;
        std::vector<char*> writeArgv;
    };

    bool readsAsLocked(Step& step) noexcept;

    std::string gsettingsPath;
    std::vector<Step> steps;
    // What one "gsettings get" printed: one byte more than the longest expected output, so a
    // longer one is told apart.
    std::vector<char> output;
};

} // namespace korva::platform::Linux
