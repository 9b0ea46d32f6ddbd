#pragma once

#include <string>

namespace korva::platform::Linux {

// The keysym an X keysym name stands for ("a", "Tab", "XF86AudioMute"), or 0 for a name X does
// not know. Needs no display: the names are libX11's own table.
unsigned long keysymFromName(const std::string& name);

} // namespace korva::platform::Linux
