#pragma once

#include <napi.h>

#include <memory>
#include <set>

namespace napi {

class IOManager;

// The IOManager objects of one JavaScript environment that still own a keyboard engine.
// Node runs no finalizer on process.exit(), so without this a process that exits while
// locked would leave the desktop's shortcuts switched off and its event threads running
// into the teardown of static data. The module's "exit" listener shuts them all down, and
// so does the environment's cleanup hook for a worker that is terminated.
class LiveManagers {
public:
    // Creates the environment's registry, registers the process "exit" listener and the
    // environment's cleanup hook.
    static void install(Napi::Env env);
    static std::shared_ptr<LiveManagers> of(Napi::Env env);

    void add(IOManager* manager);
    void remove(IOManager* manager);
    void shutDownAll();

private:
    std::set<IOManager*> managers;
};

} // namespace napi
