#pragma once

#include <optional>
#include <string>

namespace korva::platform::Linux {

class RootWindowConnection;

// The settings file the running Openbox reads: the one it was started with (LXQt's session
// gives it one of its own with --config-file), which Openbox names on the root window, else
// the user's rc.xml. Until the user has one, Openbox reads the stock file of the system's
// configuration folders; the first write makes the user's from it, as Openbox's own settings
// tool (obconf) does.
struct OpenboxSettingsFile {
    // Where it is written: the file any symbolic links lead to (see resolvedFilePath).
    std::string path;
    // Where it is read while path is not there; empty when there is none either.
    std::string stockPath;

    // Asks the display's root window and the environment anew.
    static OpenboxSettingsFile find(RootWindowConnection& root);

    // The text Openbox reads now: path's, else stockPath's; nothing where neither is there.
    // Throws std::runtime_error when a file is there but cannot be read.
    std::optional<std::string> read() const;
    // Replaces path's text, its folder made where it is not there yet. Throws
    // std::runtime_error.
    void write(const std::string& text) const;
};

// Tells the running Openbox to read its settings file again (what `openbox --reconfigure`
// sends it). Throws std::runtime_error when there is no display.
void reconfigureOpenbox(RootWindowConnection& root);

} // namespace korva::platform::Linux
