#include "system/posix/SandboxInfo.h"

#include <fstream>

namespace korva::platform::Linux {

namespace {

constexpr char flatpakInfoPath[] = "/.flatpak-info";

std::string readAppId() {
    std::ifstream file(flatpakInfoPath);
    std::string line;
    bool inApplication = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] == '[') {
            inApplication = line == "[Application]";
        } else if (inApplication && line.compare(0, 5, "name=") == 0) {
            return line.substr(5);
        }
    }
    return "";
}

} // namespace

const std::string& sandboxAppId() {
    static const std::string appId = readAppId();
    return appId;
}

} // namespace korva::platform::Linux
