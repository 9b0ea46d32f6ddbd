#pragma once

#include <napi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace napi {

// The one way from an IOManager's event thread to its JavaScript callbacks: a single queue, so
// the events of all its bindings reach JavaScript in the order they happened. It keeps the
// event loop alive while a binding is live or an event is still on its way.
class KeyEventQueue {
public:
    using CallbackId = std::uint64_t;

    explicit KeyEventQueue(Napi::Env env);
    ~KeyEventQueue();

    KeyEventQueue(const KeyEventQueue&) = delete;
    KeyEventQueue& operator=(const KeyEventQueue&) = delete;

    // JavaScript thread. A retired callback still gets the events queued for it before.
    CallbackId add(Napi::Env env, const Napi::Function& callback);
    void retire(Napi::Env env, CallbackId id);

    // Any thread; never waits for the JavaScript thread. Throws std::runtime_error when
    // Node-API refuses the call (for example while the environment shuts down); the event is
    // then dropped.
    void push(CallbackId id, std::uint32_t code, bool pressed);

private:
    struct Callback {
        Napi::FunctionReference function;
        unsigned int queued = 0;
        bool retired = false;
    };
    // Shared with the queued calls, which may run after the queue is gone. An entry stays
    // until it is retired and has nothing queued: something can still arrive while any is left.
    struct Callbacks {
        std::mutex mutex;
        std::map<CallbackId, Callback> entries;
        CallbackId nextId = 1;
        // Node-API has refused a call as closing: the function is not to be touched again.
        bool closed = false;
    };

    static void run(Napi::Env env, Callbacks& callbacks, CallbackId id, std::uint32_t code,
                    bool pressed);
    // Under the mutex: a retired callback with nothing queued is gone.
    static void dropIfDone(Callbacks& callbacks, std::map<CallbackId, Callback>::iterator entry);
    // JavaScript thread: keeps the event loop alive exactly while something can still arrive.
    static void holdEventLoop(Napi::Env env, Napi::ThreadSafeFunction& function,
                              Callbacks& callbacks);

    std::shared_ptr<Callbacks> callbacks;
    Napi::ThreadSafeFunction function;
};

} // namespace napi
