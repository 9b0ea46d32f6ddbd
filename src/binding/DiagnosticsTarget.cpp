#include "binding/DiagnosticsTarget.h"

#include "util/Diagnostics.h"

#include <memory>
#include <string>

namespace napi {

namespace {

constexpr const char* notATarget = "setDiagnostics takes a function, null or undefined";

// The thread-safe function that takes the lines to a JavaScript function, released with the
// last copy of the sink. It does not keep the process alive.
class LineReceiver {
public:
    LineReceiver(Napi::Env env, Napi::Function receiver)
        : function(
              Napi::ThreadSafeFunction::New(env, receiver, "native-io-manager diagnostics", 0, 1)) {
        function.Unref(env);
    }
    ~LineReceiver() { function.Release(); }

    LineReceiver(const LineReceiver&) = delete;
    LineReceiver& operator=(const LineReceiver&) = delete;

    // A line for an environment that is going away is dropped, as its receiver is.
    void receive(const std::string& line) {
        auto copy = std::make_unique<std::string>(line);
        const napi_status status = function.NonBlockingCall(
            copy.get(), [](Napi::Env env, Napi::Function receiver, std::string* text) {
                const std::unique_ptr<std::string> owned(text);
                if (env != nullptr && receiver != nullptr) {
                    receiver.Call({Napi::String::New(env, *owned)});
                }
            });
        // Queued, the copy is the callback's to free.
        if (status == napi_ok) {
            copy.release();
        }
    }

private:
    Napi::ThreadSafeFunction function;
};

Napi::Value setDiagnostics(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    const Napi::Value target = info[0];
    if (target.IsUndefined()) {
        korva::setDiagnosticSink({});
    } else if (target.IsNull()) {
        korva::setDiagnosticSink([](const std::string&) {});
    } else if (target.IsFunction()) {
        auto receiver = std::make_shared<LineReceiver>(env, target.As<Napi::Function>());
        // A worker that ends gives the lines back to standard output, unless another
        // environment has set a target since.
        std::weak_ptr<LineReceiver> installed = receiver;
        env.AddCleanupHook([installed] {
            if (!installed.expired()) {
                korva::setDiagnosticSink({});
            }
        });
        korva::setDiagnosticSink([receiver](const std::string& line) { receiver->receive(line); });
    } else {
        throw Napi::TypeError::New(env, notATarget);
    }
    return env.Undefined();
}

} // namespace

void defineSetDiagnostics(Napi::Env env, Napi::Object& exports) {
    exports.Set("setDiagnostics", Napi::Function::New(env, setDiagnostics, "setDiagnostics"));
}

} // namespace napi
