#include "binding/KeyEventQueue.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace napi {

// The engine lets go of a sender when the binding is gone and nothing it took is unread. The
// reference may be deleted on the JavaScript thread only: so the last word is sent there.
class KeyEventQueue::SenderGone {
public:
    SenderGone(std::shared_ptr<Callbacks> callbacks, Napi::ThreadSafeFunction function,
               CallbackId id)
        : callbacks(std::move(callbacks)), function(function), id(id) {}
    SenderGone(const SenderGone&) = delete;
    SenderGone& operator=(const SenderGone&) = delete;

    ~SenderGone() {
        std::lock_guard<std::mutex> guard(callbacks->mutex);
        auto entry = callbacks->entries.find(id);
        if (callbacks->closed || entry == callbacks->entries.end()) {
            return;
        }
        entry->second.sent = false;
        if (!entry->second.retired || entry->second.queued != 0) {
            return;
        }
        const napi_status status =
            function.NonBlockingCall([shared = callbacks, id = id](Napi::Env, Napi::Function) {
                std::lock_guard<std::mutex> guard(shared->mutex);
                const auto entry = shared->entries.find(id);
                if (entry != shared->entries.end()) {
                    dropIfDone(*shared, entry);
                }
            });
        if (status == napi_closing) {
            callbacks->closed = true;
        }
    }

private:
    std::shared_ptr<Callbacks> callbacks;
    Napi::ThreadSafeFunction function;
    CallbackId id;
};

KeyEventQueue::KeyEventQueue(Napi::Env env)
    : callbacks(std::make_shared<Callbacks>()),
      // Every call brings the callback it is for: the function's own is never called.
      function(Napi::ThreadSafeFunction::New(
          env, Napi::Function::New(env, [](const Napi::CallbackInfo&) {}), "JSCallback", 0, 1)) {
    function.Unref(env);
}

// Node-API counts a thread out when it answers napi_closing: the hold is gone already then.
KeyEventQueue::~KeyEventQueue() {
    std::lock_guard<std::mutex> guard(callbacks->mutex);
    if (!callbacks->closed) {
        function.Release();
    }
}

KeyEventQueue::CallbackId KeyEventQueue::add(Napi::Env env, const Napi::Function& callback) {
    CallbackId id = 0;
    {
        std::lock_guard<std::mutex> guard(callbacks->mutex);
        id = callbacks->nextId++;
        callbacks->entries[id].function = Napi::Persistent(callback);
        ++callbacks->holding;
    }
    holdEventLoop(env, function, *callbacks);
    return id;
}

void KeyEventQueue::retire(Napi::Env env, CallbackId id) {
    {
        std::lock_guard<std::mutex> guard(callbacks->mutex);
        auto entry = callbacks->entries.find(id);
        if (entry == callbacks->entries.end() || entry->second.retired) {
            return;
        }
        entry->second.retired = true;
        --callbacks->holding;
        dropIfDone(*callbacks, entry);
    }
    holdEventLoop(env, function, *callbacks);
}

std::function<void(bool)> KeyEventQueue::sender(CallbackId id, std::uint32_t code) {
    auto gone = std::make_shared<SenderGone>(callbacks, function, id);
    return [this, gone, id, code](bool pressed) { push(id, code, pressed); };
}

void KeyEventQueue::push(CallbackId id, std::uint32_t code, bool pressed) {
    {
        std::lock_guard<std::mutex> guard(callbacks->mutex);
        if (callbacks->closed) {
            return;
        }
        ++callbacks->entries.at(id).queued;
        ++callbacks->holding;
    }
    const napi_status status =
        function.NonBlockingCall([shared = callbacks, queue = function, id, code,
                                  pressed](Napi::Env env, Napi::Function) mutable {
            run(env, *shared, id, code, pressed);
            holdEventLoop(env, queue, *shared);
        });
    if (status == napi_ok) {
        return;
    }
    std::lock_guard<std::mutex> guard(callbacks->mutex);
    const auto entry = callbacks->entries.find(id);
    --entry->second.queued;
    --callbacks->holding;
    if (status == napi_closing) {
        // The environment is going away (a worker terminated): nothing can be delivered any
        // more, and the handle must not be used again.
        callbacks->closed = true;
        return;
    }
    throw std::runtime_error("Napi NonBlockingCall failed with status: " +
                             std::to_string(static_cast<int>(status)));
}

void KeyEventQueue::run(Napi::Env env, Callbacks& callbacks, CallbackId id, std::uint32_t code,
                        bool pressed) {
    // Node-API's C calls, whose failures are statuses: while a worker is terminated, calls into
    // JavaScript fail, and node-addon-api's exception for that cannot even be constructed.
    napi_value callback = nullptr;
    {
        std::lock_guard<std::mutex> guard(callbacks.mutex);
        auto entry = callbacks.entries.find(id);
        --entry->second.queued;
        --callbacks.holding;
        const napi_status status = napi_get_reference_value(env, entry->second.function, &callback);
        dropIfDone(callbacks, entry);
        if (status != napi_ok) {
            return;
        }
    }
    napi_value event = nullptr;
    napi_value codeValue = nullptr;
    napi_value pressedValue = nullptr;
    napi_value receiver = nullptr;
    if (napi_create_object(env, &event) != napi_ok ||
        napi_create_uint32(env, code, &codeValue) != napi_ok ||
        napi_get_boolean(env, pressed, &pressedValue) != napi_ok ||
        napi_set_named_property(env, event, "code", codeValue) != napi_ok ||
        napi_set_named_property(env, event, "pressed", pressedValue) != napi_ok ||
        napi_get_undefined(env, &receiver) != napi_ok) {
        return;
    }
    napi_value result = nullptr;
    if (napi_call_function(env, receiver, callback, 1, &event, &result) != napi_pending_exception) {
        return;
    }
    // Reported like any uncaught exception ("uncaughtException"). Left pending instead, Node
    // drops it with no more than a deprecation warning.
    napi_value error = nullptr;
    if (napi_get_and_clear_last_exception(env, &error) == napi_ok) {
        napi_fatal_exception(env, error);
    }
}

void KeyEventQueue::dropIfDone(Callbacks& callbacks,
                               std::map<CallbackId, Callback>::iterator entry) {
    if (entry->second.retired && entry->second.queued == 0 && !entry->second.sent) {
        callbacks.entries.erase(entry);
    }
}

void KeyEventQueue::holdEventLoop(Napi::Env env, Napi::ThreadSafeFunction& function,
                                  Callbacks& callbacks) {
    bool needed = false;
    {
        std::lock_guard<std::mutex> guard(callbacks.mutex);
        needed = callbacks.holding != 0;
    }
    if (needed) {
        function.Ref(env);
    } else {
        function.Unref(env);
    }
}

} // namespace napi
