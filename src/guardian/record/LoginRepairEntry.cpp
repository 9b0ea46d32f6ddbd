#include "guardian/record/LoginRepairEntry.h"

#include "guardian/record/PrivateFiles.h"
#include "system/process/RunningProgram.h"

#include <cstdlib>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

constexpr char entryName[] = "native-io-manager-restore.desktop";
// Runs as node: node loads the module's file, which repairs what is left and ends. Electron
// runs as node with ELECTRON_RUN_AS_NODE; plain node ignores it.
constexpr char repairScript[] = "require(process.argv[1]).repairSettings()";

// An argument of Exec, quoted as desktop entry files ask: in double quotes, with
// '"', '`', '$' and '\' escaped, '%' doubled, and then every '\' escaped again, as in any
// string value of the file.
std::string quotedArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else if (c == '\n') {
            throw std::runtime_error("a line end in " + argument);
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void requireKnown(const std::string& path, const char* what) {
    if (path.empty()) {
        throw std::runtime_error(std::string("cannot tell ") + what);
    }
}

} // namespace

std::string loginRepairEntryPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/autostart/" + entryName;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME names a folder");
    }
    return std::string(home) + "/.config/autostart/" + entryName;
}

std::string loginRepairEntryText(const std::string& program, const std::string& module) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Restore keyboard shortcuts\n"
           "Comment=Gives back the desktop's keyboard shortcuts that an application using "
           "native-io-manager switched off and could not give back; removes itself then\n"
           "Exec=env ELECTRON_RUN_AS_NODE=1 " +
           quotedArgument(program) + " -e " + quotedArgument(repairScript) + " " +
           quotedArgument(module) + "\nTryExec=" + program +
           "\nNoDisplay=true\n"
           "X-GNOME-Autostart-Phase=Applications\n"
           "X-GNOME-AutoRestart=false\n"
           "X-KDE-autostart-phase=2\n";
}

void writeLoginRepairEntry(const std::string& path) {
    const std::string program = runningProgramPath();
    requireKnown(program, "which program runs this process");
    const std::string module =
        loadedFileHolding(reinterpret_cast<const void*>(&writeLoginRepairEntry));
    requireKnown(module, "which file holds this module");
    const std::string folder = path.substr(0, path.rfind('/'));
    makeFolders(folder, 0700);
    replaceFile(path, loginRepairEntryText(program, module), 0600);
}

} // namespace korva::platform::Linux
