#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace korva::platform::Linux {

// Which of names the processes of user have, read from /proc in this process: a process's name
// is the kernel's (its first 15 bytes), and its user the effective one, as pgrep -x -u tells
// them. Throws std::runtime_error when /proc cannot be read.
std::set<std::string> runningProcessNames(uid_t user, const std::set<std::string>& names);

} // namespace korva::platform::Linux
