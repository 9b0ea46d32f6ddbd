#pragma once

#include <napi.h>

#include <memory>
#include <set>

namespace napi {

class IOManager;

// The IOManager objects of one JavaScript environment that still own a keyboard engine.
// Node runs no finalizer on process.exit(), so without this a process that exits while
// locked would leave the desktop's shortcuts switched off and its event threads running
// into the teardown of static data. The module's "exit" listener shuts them all down.
class LiveManagers {
public:
    // Creates the environment's registry and registers the process "exit" listener.
    static void install(Napi::Env env);
    static std::shared_ptr<LiveManagers> of(Napi::Env env);

    void add(IOManager* manager);
    void remove(IOManager* manager);
    void shutDownAll();

private:
    std::set<IOManager*> managers;
};

} // namespace napi
