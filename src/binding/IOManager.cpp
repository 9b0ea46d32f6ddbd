#include "binding/IOManager.h"

#include "desktop/DesktopShortcutManagerFactory.h"
#include "portal/KeyboardEngineFactory.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace napi {

using korva::KeyCombination;
using korva::platform::Linux::DesktopShortcutManagerFactory;
using korva::platform::Linux::IDesktopShortcutManager;
using korva::platform::Linux::KeyboardEngineFactory;

namespace {

std::string keyCodeText(const KeyCombination& combination) {
    return std::to_string(combination.KeyCode());
}

// The engine's failures reach the script as TypeErrors with the engine's message.
template <typename EngineCall> void callEngine(Napi::Env env, EngineCall call) {
    try {
        call();
    } catch (const Napi::Error&) {
        throw;
    } catch (const std::exception& error) {
        throw Napi::TypeError::New(env, error.what());
    }
}

} // namespace

void IOManager::init(Napi::Env& env, Napi::Object& exports) {
    Napi::Function constructor = DefineClass(env, "IOManager",
                                             {
                                                 InstanceMethod<&IOManager::lock>("lock"),
                                                 InstanceMethod<&IOManager::unlock>("unlock"),
                                                 InstanceMethod<&IOManager::bind>("bind"),
                                                 InstanceMethod<&IOManager::unbind>("unbind"),
                                             });
    exports.Set("IOManager", constructor);
    LiveManagers::install(env);
}

IOManager::IOManager(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<IOManager>(info), liveManagers(LiveManagers::of(info.Env())) {
    try {
        std::shared_ptr<IDesktopShortcutManager> shortcutManager =
            DesktopShortcutManagerFactory::create();
        platformApi = KeyboardEngineFactory::create(std::move(shortcutManager));
    } catch (const std::exception& error) {
        Napi::Error::New(info.Env(), error.what()).ThrowAsJavaScriptException();
        return;
    }
    keyEvents = std::make_unique<KeyEventQueue>(info.Env());
    liveManagers->add(this);
}

IOManager::~IOManager() {
    liveManagers->remove(this);
    shutDown();
}

void IOManager::shutDown() {
    // The engine goes first: once its thread is joined, no press/release callback can reach
    // the thread-safe functions released below.
    platformApi.reset();
    std::lock_guard<std::mutex> guard(jsCallbacksMutex);
    jsCallbacks.clear();
    keyEvents.reset();
}

Napi::Value IOManager::lock(const Napi::CallbackInfo& info) {
    korva::IPlatformApi& keyboard = engine(info.Env());
    callEngine(info.Env(), [&] { keyboard.lock(); });
    return info.Env().Undefined();
}

Napi::Value IOManager::unlock(const Napi::CallbackInfo& info) {
    if (platformApi) {
        callEngine(info.Env(), [&] { platformApi->unlock(); });
    }
    return info.Env().Undefined();
}

Napi::Value IOManager::bind(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    const KeyCombination combination = combinationFromBinding(info[0].As<Napi::Object>());
    // Only this thread changes the table, so reading it here needs no lock.
    if (jsCallbacks.count(combination) != 0) {
        throw Napi::TypeError::New(env, "Key " + keyCodeText(combination) + " is already bound.");
    }
    if (combination.ModifierKeyCodes().count(combination.KeyCode()) != 0) {
        throw Napi::TypeError::New(env, "key '" + keyCodeText(combination) +
                                            "' is already defined in modifierKeys list.");
    }
    korva::IPlatformApi& keyboard = engine(env);
    if (!info[1].IsFunction()) {
        // Node-API's own words for a callback that is no function, which callers have met
        // since the first release.
        throw Napi::Error::New(env, "Invalid argument");
    }
    const KeyEventQueue::CallbackId id = keyEvents->add(env, info[1].As<Napi::Function>());
    {
        std::lock_guard<std::mutex> guard(jsCallbacksMutex);
        jsCallbacks.emplace(combination, id);
    }
    try {
        callEngine(env, [&] {
            keyboard.bind(combination, [this, combination](bool pressed) {
                deliverKeyEvent(combination, pressed);
            });
        });
    } catch (...) {
        // The engine recorded nothing: neither does this table.
        forget(env, combination);
        throw;
    }
    return env.Undefined();
}

Napi::Value IOManager::unbind(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    if (!platformApi) {
        return env.Undefined();
    }
    const KeyCombination combination = combinationFromBinding(info[0].As<Napi::Object>());
    if (jsCallbacks.count(combination) == 0) {
        throw Napi::TypeError::New(env,
                                   "Key " + keyCodeText(combination) + " is already unbinded.");
    }
    // Before the engine lets go, so nothing new is queued for it once unbind returns. Events
    // queued before are still delivered.
    forget(env, combination);
    callEngine(env, [&] { platformApi->unbind(combination); });
    return env.Undefined();
}

void IOManager::forget(Napi::Env env, const KeyCombination& combination) {
    std::lock_guard<std::mutex> guard(jsCallbacksMutex);
    auto entry = jsCallbacks.find(combination);
    keyEvents->retire(env, entry->second);
    jsCallbacks.erase(entry);
}

unsigned int IOManager::extractKeyCodeFromBinding(std::string name, const Napi::Object& binding) {
    return binding.Get(name).As<Napi::Number>().Uint32Value();
}

std::set<unsigned int> IOManager::extractModifierKeysFromBinding(std::string name,
                                                                 const Napi::Object& binding) {
    std::set<unsigned int> keys;
    if (!binding.Has(name)) {
        return keys;
    }
    const Napi::Array array = binding.Get(name).As<Napi::Array>();
    // The length is read again before every element: a getter may change it.
    for (uint32_t index = 0; index < array.Length(); ++index) {
        keys.insert(array.Get(index).As<Napi::Number>().Uint32Value());
    }
    return keys;
}

KeyCombination IOManager::combinationFromBinding(const Napi::Object& binding) {
    const unsigned int keyCode = extractKeyCodeFromBinding("key", binding);
    return KeyCombination(keyCode, extractModifierKeysFromBinding("modifierKeys", binding));
}

korva::IPlatformApi& IOManager::engine(Napi::Env env) {
    if (!platformApi) {
        throw Napi::Error::New(env, "IOManager has no keyboard engine: the process is exiting");
    }
    return *platformApi;
}

void IOManager::deliverKeyEvent(const KeyCombination& combination, bool pressed) {
    std::lock_guard<std::mutex> guard(jsCallbacksMutex);
    auto entry = jsCallbacks.find(combination);
    if (entry == jsCallbacks.end()) {
        // unbind removed it while the engine was dispatching this event.
        throw std::runtime_error("Callback is not available for keycode " +
                                 keyCodeText(combination));
    }
    keyEvents->push(entry->second, combination.KeyCode(), pressed);
}

} // namespace napi
