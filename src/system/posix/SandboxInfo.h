#pragma once

#include <string>

namespace korva::platform::Linux {

// The application id of the Flatpak sandbox this process runs in: the name of the
// [Application] group of /.flatpak-info, which Flatpak puts in every sandbox and the desktop
// portal reads to tell who calls it. Empty outside a sandbox. Read once per process.
const std::string& sandboxAppId();

} // namespace korva::platform::Linux
