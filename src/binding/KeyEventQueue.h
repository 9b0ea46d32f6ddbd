#pragma once

#include <napi.h>

#include <cstdint>
#include <functional>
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

    // JavaScript thread. A retired callback still gets the events queued for it before, and
    // those its sender pushes after, as long as the engine keeps the sender.
    CallbackId add(Napi::Env env, const Napi::Function& callback);
    void retire(Napi::Env env, CallbackId id);

    // What the engine calls with each event for the callback: never waits for the JavaScript
    // thread. Throws std::runtime_error when Node-API refuses the call (for example while the
    // environment shuts down); the event is then dropped. Made once per callback; the queue
    // must outlive it.
    std::function<void(bool)> sender(CallbackId id, std::uint32_t code);

private:
    struct Callback {
        Napi::FunctionReference function;
        unsigned int queued = 0;
        bool retired = false;
        // The engine has its sender, and can push to it even once it is retired.
        bool sent = true;
    };
    // Shared with the queued calls, which may run after the queue is gone. An entry stays
    // until it is retired, has nothing queued and its sender is gone. The event loop is kept
    // alive while one is not retired or has something queued: an engine that keeps a retired
    // one's sender for events still unread does not keep the process.
    struct Callbacks {
        std::mutex mutex;
        std::map<CallbackId, Callback> entries;
        CallbackId nextId = 1;
        unsigned int holding = 0;
        // Node-API has refused a call as closing: the function is not to be touched again.
        bool closed = false;
    };
    class SenderGone;

    void push(CallbackId id, std::uint32_t code, bool pressed);

    static void run(Napi::Env env, Callbacks& callbacks, CallbackId id, std::uint32_t code,
                    bool pressed);
    // Under the mutex, on the JavaScript thread: a callback retired, with nothing queued and
    // no sender, is gone.
    static void dropIfDone(Callbacks& callbacks, std::map<CallbackId, Callback>::iterator entry);
    // JavaScript thread: keeps the event loop alive exactly while something can still arrive.
    static void holdEventLoop(Napi::Env env, Napi::ThreadSafeFunction& function,
                              Callbacks& callbacks);

    std::shared_ptr<Callbacks> callbacks;
    Napi::ThreadSafeFunction function;
};

} // namespace napi
