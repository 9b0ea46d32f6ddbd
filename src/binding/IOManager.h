#pragma once

#include "binding/KeyEventQueue.h"
#include "binding/LiveManagers.h"
#include "keys/IPlatformApi.h"
#include "keys/KeyCombination.h"

#include <napi.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace napi {

// The native side of the JavaScript class IOManager.
class IOManager : public Napi::ObjectWrap<IOManager> {
public:
    static void init(Napi::Env& env, Napi::Object& exports);

    explicit IOManager(const Napi::CallbackInfo& info);
    ~IOManager() override;

    // Destroys the engine (its thread joined, display closed, desktop shortcuts restored),
    // then releases the JavaScript callbacks. Later calls do nothing, and so do unlock() and
    // unbind(), whose work it has done; bind() and lock() throw.
    void shutDown();

private:
    Napi::Value lock(const Napi::CallbackInfo& info);
    Napi::Value unlock(const Napi::CallbackInfo& info);
    Napi::Value bind(const Napi::CallbackInfo& info);
    Napi::Value unbind(const Napi::CallbackInfo& info);

    unsigned int extractKeyCodeFromBinding(std::string name, const Napi::Object& binding);
    std::set<unsigned int> extractModifierKeysFromBinding(std::string name,
                                                          const Napi::Object& binding);
    korva::KeyCombination combinationFromBinding(const Napi::Object& binding);

    korva::IPlatformApi& engine(Napi::Env env);
    // The only changes to jsCallbacks after construction. The first binding makes the
    // reference to the JavaScript object strong, and the last one gone makes it weak again.
    void remember(const korva::KeyCombination& combination, KeyEventQueue::CallbackId id);
    void forget(Napi::Env env, const korva::KeyCombination& combination);

    std::shared_ptr<korva::IPlatformApi> platformApi;
    std::unique_ptr<KeyEventQueue> keyEvents;
    // Which queue callback each bound combination has; the JavaScript thread's only.
    std::map<korva::KeyCombination, KeyEventQueue::CallbackId> jsCallbacks;
    std::shared_ptr<LiveManagers> liveManagers;
};

} // namespace napi
