#pragma once

#include "support/TemporaryDirectory.h"
#include "system/process/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace korva::test {

// Sets an environment variable for the lifetime of the object, then puts back what was there.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value) : name(std::move(name)) {
        if (const char* old = std::getenv(this->name.c_str())) {
            previous = old;
        }
        if (setenv(this->name.c_str(), value.c_str(), 1) != 0) {
            throw std::runtime_error("Cannot set " + this->name);
        }
    }
    ~ScopedEnvironmentVariable() {
        if (previous) {
            setenv(name.c_str(), previous->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// Every gsettings run by a test of this fixture, the children of the code under test
// included, reads and writes a key file in a fresh folder instead of the machine's settings.
// The default dconf backend without a session bus accepts a write and keeps nothing, so the
// fixture proves that the key file backend is in effect before the test starts.
class HermeticGSettings : public testing::Test {
protected:
    void SetUp() override {
        const std::string probe = "hermetic-probe";
        runGsettings("set org.gnome.mutter overlay-key " + probe);
        ASSERT_EQ(gsettingsGet("org.gnome.mutter", "overlay-key"), "'" + probe + "'")
            << "a value set by one gsettings process must be read back by the next";
        ASSERT_NE(keyfileText().find(probe), std::string::npos)
            << "the value must land in " << keyfile();
        runGsettings("reset org.gnome.mutter overlay-key");
    }

    std::filesystem::path keyfile() const {
        return configHome.path() / "glib-2.0" / "settings" / "keyfile";
    }

    std::string keyfileText() const {
        std::ifstream file(keyfile());
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Straight to the tool, past the code under test. Arguments go to the shell as they are.
    static std::string runGsettings(const std::string& arguments) {
        return platform::Linux::ProcessLauncher::executeCommand("gsettings " + arguments);
    }

    static std::string gsettingsGet(const std::string& schema, const std::string& key) {
        return StringUtils::trim(runGsettings("get " + schema + " " + key));
    }

    TemporaryDirectory configHome;

private:
    ScopedEnvironmentVariable backend{"GSETTINGS_BACKEND", "keyfile"};
    ScopedEnvironmentVariable configFolder{"XDG_CONFIG_HOME", configHome.path().string()};
    // Where the settings store's lock file goes.
    ScopedEnvironmentVariable runtimeFolder{"XDG_RUNTIME_DIR", configHome.path().string()};
};

} // namespace korva::test
