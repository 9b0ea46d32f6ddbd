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
    // Where it is, as Openbox names it; written as a FileRewrite, through any links.
    std::string path;
    // Where it is read while path is not there; empty when there is none either.
    std::string stockPath;

    // Asks the display's root window and the environment anew.
    static OpenboxSettingsFile find(RootWindowConnection& root);

    // The text Openbox reads now: path's, else stockPath's; nothing where neither is there.
    // Throws std::runtime_error when a file is there but cannot be read.
    std::optional<std::string> read() const;
    // Replaces path's text; where there is no file yet, makes it and its folder. Throws
    // std::runtime_error.
    void write(const std::string& text) const;
    // Where the user has no file yet, makes it now from the stock one, as the first write would:
    // so that a watcher prepared before that write has the file to give the bindings back to.
    void makeFromStock() const;
};

// Tells the running Openbox to read its settings file again (what `openbox --reconfigure`
// sends it). Throws std::runtime_error when there is no display.
void reconfigureOpenbox(RootWindowConnection& root);

} // namespace korva::platform::Linux
