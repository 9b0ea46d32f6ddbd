#pragma once

#include <atomic>

namespace korva::platform::Linux {

// dconf's client reads the user's database file itself and learns of every change from a
// mark that dconf's service sets in a file of its runtime folder. A process whose runtime
// folder is another (XDG_RUNTIME_DIR unset, missing or different: env -i, sudo, a sandbox)
// never sees the mark: it reads what it read first, and cannot tell what its writes did. One
// whose configuration folder is another (XDG_CONFIG_HOME or HOME not the service's) reads
// another database than the one the service writes. So a lock refuses before its first write
// where it can tell its view is not the session's.
class DconfView {
public:
    // Throws std::runtime_error, saying so, where the backend is dconf, its service runs in
    // reach, and its runtime folder is not the one this process's client watches, or its
    // configuration folder not the one this process's client reads the database from. Does
    // nothing where it cannot tell. Once the view is found to be the session's it is not
    // checked again: a process's environment stays, and each check costs two processes.
    void requireSessionViewBeforeWriting();

private:
    std::atomic<bool> confirmed{false};
};

} // namespace korva::platform::Linux
