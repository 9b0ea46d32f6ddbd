#pragma once

#include <string>

namespace korva::platform::Linux {

// The program file this process runs (node, an Electron application); empty where the kernel
// does not tell, or the file is gone.
std::string runningProgramPath();

// The file of the shared object (this module's own) that holds the code at address; empty
// where the loader does not tell.
std::string loadedFileHolding(const void* address);

} // namespace korva::platform::Linux
