#pragma once

#include <napi.h>

#include <cstdint>

namespace napi {

// One key event on its way from the engine's event thread to a JavaScript callback.
struct KeyInfo {
    std::uint32_t code;
    std::int32_t pressed;
};

// The bridge to one binding's JavaScript callback; it keeps the event loop alive until
// released.
Napi::ThreadSafeFunction createKeyEventFunction(Napi::Env env, const Napi::Value& callback);

// Never waits for the JavaScript thread. Throws std::runtime_error when Node-API refuses the
// call (for example while the environment shuts down); the event is then dropped.
void queueKeyEvent(const Napi::ThreadSafeFunction& function, KeyInfo info);

} // namespace napi
