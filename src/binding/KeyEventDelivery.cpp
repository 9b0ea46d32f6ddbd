#include "binding/KeyEventDelivery.h"

#include <stdexcept>
#include <string>

namespace napi {

Napi::ThreadSafeFunction createKeyEventFunction(Napi::Env env, const Napi::Value& callback) {
    return Napi::ThreadSafeFunction::New(env, callback.As<Napi::Function>(), "JSCallback", 0, 1);
}

void queueKeyEvent(const Napi::ThreadSafeFunction& function, KeyInfo info) {
    // The queued callable owns its copy of the KeyInfo; node-addon-api frees it after the run,
    // or at once when the call is refused.
    const napi_status status =
        function.NonBlockingCall([info](Napi::Env env, Napi::Function jsCallback) {
            try {
                Napi::Object event = Napi::Object::New(env);
                event.Set("code", Napi::Number::New(env, info.code));
                event.Set("pressed", Napi::Boolean::New(env, info.pressed != 0));
                jsCallback.Call(env.Undefined(), {event});
            } catch (const Napi::Error& error) {
                // Reported like any uncaught exception ("uncaughtException"). Left pending
                // instead, Node drops it with no more than a deprecation warning.
                napi_fatal_exception(env, error.Value());
            }
        });
    if (status != napi_ok) {
        throw std::runtime_error("Napi NonBlockingCall failed with status: " +
                                 std::to_string(static_cast<int>(status)));
    }
}

} // namespace napi
