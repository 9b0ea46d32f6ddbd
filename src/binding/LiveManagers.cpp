#include "binding/LiveManagers.h"

#include "binding/IOManager.h"

namespace napi {

namespace {

// Owned by the environment, so a worker thread's module instance has its own.
struct ModuleState {
    std::shared_ptr<LiveManagers> liveManagers = std::make_shared<LiveManagers>();
};

void onProcessExit(const Napi::CallbackInfo& info) { LiveManagers::of(info.Env())->shutDownAll(); }

} // namespace

void LiveManagers::install(Napi::Env env) {
    env.SetInstanceData(std::make_unique<ModuleState>().release());
    // A terminated worker emits no "exit"; its environment's cleanup hooks, which run before
    // Node deletes the bindings' thread-safe functions, are the last chance to shut down.
    env.AddCleanupHook([liveManagers = of(env)] { liveManagers->shutDownAll(); });
    // Embedders without a Node "process" object get no exit listener.
    Napi::Value process = env.Global().Get("process");
    if (!process.IsObject()) {
        return;
    }
    Napi::Value on = process.As<Napi::Object>().Get("on");
    if (!on.IsFunction()) {
        return;
    }
    on.As<Napi::Function>().Call(process, {Napi::String::New(env, "exit"),
                                           Napi::Function::New(env, onProcessExit, "onExit")});
}

std::shared_ptr<LiveManagers> LiveManagers::of(Napi::Env env) {
    return env.GetInstanceData<ModuleState>()->liveManagers;
}

void LiveManagers::add(IOManager* manager) { managers.insert(manager); }

void LiveManagers::remove(IOManager* manager) { managers.erase(manager); }

void LiveManagers::shutDownAll() {
    for (IOManager* manager : managers) {
        manager->shutDown();
    }
    managers.clear();
}

} // namespace napi
