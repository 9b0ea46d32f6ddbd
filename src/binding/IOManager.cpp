#include "binding/IOManager.h"

#include "binding/Arguments.h"
#include "binding/KeyboardEngineFactory.h"
#include "binding/UntakenArray.h"
#include "desktop/DesktopShortcutManagerFactory.h"
#include "guardian/LockWaitCall.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace napi {

using korva::KeyCombination;
using korva::platform::Linux::DesktopShortcutManagerFactory;
using korva::platform::Linux::IDesktopShortcutManager;
using korva::platform::Linux::KeyboardEngineFactory;
using korva::platform::Linux::LockWaitCall;

namespace {

std::string keyCodeText(const KeyCombination& combination) {
    return std::to_string(combination.KeyCode());
}

// The engine's failures reach the script as TypeErrors with the engine's message. One call
// of the engine's waits once for a holder of the session's locks, however often it takes them.
template <typename EngineCall> void callEngine(Napi::Env env, EngineCall call) {
    const LockWaitCall lockWaits;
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
    : Napi::ObjectWrap<IOManager>(constructCall(info)), liveManagers(LiveManagers::of(info.Env())) {
    // Before anything of this object's: a lock of its own must find the user's settings.
    DesktopShortcutManagerFactory::repairLeftSettings();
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
    const LockWaitCall lockWaits;
    // The engine goes first: once its thread is joined, no press/release callback can reach
    // the thread-safe functions released below.
    platformApi.reset();
    // A strong reference taken by bind stays: this runs only as the object or its whole
    // environment ends.
    jsCallbacks.clear();
    keyEvents.reset();
}

Napi::Value IOManager::lock(const Napi::CallbackInfo& info) {
    korva::IPlatformApi& keyboard = engine(info.Env());
    korva::UntakenCombinations untaken;
    callEngine(info.Env(), [&] { untaken = keyboard.lock(); });
    return untakenArray(info.Env(), untaken);
}

Napi::Value IOManager::unlock(const Napi::CallbackInfo& info) {
    if (platformApi) {
        callEngine(info.Env(), [&] { platformApi->unlock(); });
    }
    return info.Env().Undefined();
}

Napi::Value IOManager::bind(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    const KeyCombination combination = combinationFromBinding(descriptorObject(info[0]));
    // Only this thread changes the table, so reading it here needs no lock.
    if (jsCallbacks.count(combination) != 0) {
        throw Napi::TypeError::New(env, "Key " + keyCodeText(combination) + " is already bound.");
    }
    if (combination.ModifierKeyCodes().count(combination.KeyCode()) != 0) {
        throw Napi::TypeError::New(env, "key '" + keyCodeText(combination) +
                                            "' is already defined in modifierKeys list.");
    }
    korva::IPlatformApi& keyboard = engine(env);
    const KeyEventQueue::CallbackId id = keyEvents->add(env, functionArgument(info[1]));
    remember(combination, id);
    korva::UntakenCombinations untaken;
    try {
        // The engine's callback names the queue's callback itself: what the binding's grab
        // took still reaches it after unbind, when the table here has forgotten it.
        callEngine(env, [&] {
            untaken = keyboard.bind(combination, keyEvents->sender(id, combination.KeyCode()));
        });
    } catch (...) {
        // The engine recorded nothing: neither does this table.
        forget(env, combination);
        throw;
    }
    return untakenArray(env, untaken);
}

Napi::Value IOManager::unbind(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    if (!platformApi) {
        return env.Undefined();
    }
    const KeyCombination combination = combinationFromBinding(descriptorObject(info[0]));
    if (jsCallbacks.count(combination) == 0) {
        throw Napi::TypeError::New(env,
                                   "Key " + keyCodeText(combination) + " is already unbinded.");
    }
    // The engine first: it hands this callback the releases of its held keys, and later what
    // its grab took before the server handled the ungrab. Those events are still delivered
    // after the callback is forgotten here.
    try {
        callEngine(env, [&] { platformApi->unbind(combination); });
    } catch (...) {
        forget(env, combination);
        throw;
    }
    forget(env, combination);
    return env.Undefined();
}

void IOManager::remember(const KeyCombination& combination, KeyEventQueue::CallbackId id) {
    const bool first = jsCallbacks.empty();
    jsCallbacks.emplace(combination, id);
    // While it has bindings the object is held as a listening server is: its hot-keys work
    // until unbind, whether the script keeps the object or not.
    if (first) {
        Ref();
    }
}

void IOManager::forget(Napi::Env env, const KeyCombination& combination) {
    auto entry = jsCallbacks.find(combination);
    keyEvents->retire(env, entry->second);
    jsCallbacks.erase(entry);
    if (jsCallbacks.empty()) {
        Unref();
    }
}

unsigned int IOManager::extractKeyCodeFromBinding(std::string name, const Napi::Object& binding) {
    return keyCodeNumber(binding.Get(name));
}

std::set<unsigned int> IOManager::extractModifierKeysFromBinding(std::string name,
                                                                 const Napi::Object& binding) {
    std::set<unsigned int> keys;
    // Left out or undefined alike, as an optional property is.
    if (!binding.Has(name)) {
        return keys;
    }
    const Napi::Value value = binding.Get(name);
    if (value.IsUndefined()) {
        return keys;
    }
    const Napi::Object array = arrayArgument(value);
    const auto length = [&array] { return array.Get("length").ToNumber().Uint32Value(); };
    // The length is read again before every element: a getter may change it.
    for (uint32_t index = 0; index < length(); ++index) {
        keys.insert(keyCodeNumber(array.Get(index)));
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

} // namespace napi
