#include "binding/Arguments.h"

namespace napi {

namespace {

// Node.js's own words for each, which callers have met since the first release.
constexpr const char* notAConstructCall = "Class constructors cannot be invoked without 'new'";
constexpr const char* notAnObject = "Cannot convert undefined or null to object";
constexpr const char* notANumber = "A number was expected";
constexpr const char* notAnArray = "An array was expected";
constexpr const char* notAFunction = "Invalid argument";

} // namespace

// Hands back the same reference so that IOManager can check it inside its initializer list, before
// ObjectWrap wraps anything.
const Napi::CallbackInfo& constructCall(const Napi::CallbackInfo& info) {
    // new.target is the constructor called with new, and nothing otherwise.
    if (!info.NewTarget().IsFunction()) {
        throw Napi::TypeError::New(info.Env(), notAConstructCall);
    }
    return info;
}

Napi::Object descriptorObject(const Napi::Value& value) {
    if (value.IsUndefined() || value.IsNull()) {
        throw Napi::TypeError::New(value.Env(), notAnObject);
    }
    // The string "a" becomes a String object; its "key" is normally undefined, which keyCodeNumber
    // then rejects.
    return value.IsObject() ? value.As<Napi::Object>() : value.ToObject();
}

std::uint32_t keyCodeNumber(const Napi::Value& value) {
    if (!value.IsNumber()) {
        throw Napi::TypeError::New(value.Env(), notANumber);
    }
    // Fractions are dropped and the rest wraps modulo 2^32: 65.9 gives 65, -1 gives 4294967295.
    return value.As<Napi::Number>().Uint32Value();
}

Napi::Object arrayArgument(const Napi::Value& value) {
    if (value.IsArray()) {
        return value.As<Napi::Object>();
    }
    // A Proxy of an array (a reactive store's) is no array to Node-API, but is to
    // Array.isArray, as to every JavaScript caller.
    if (value.IsObject()) {
        const Napi::Object array = value.Env().Global().Get("Array").As<Napi::Object>();
        const Napi::Function isArray = array.Get("isArray").As<Napi::Function>();
        if (isArray.Call(array, {value}).ToBoolean()) {
            return value.As<Napi::Object>();
        }
    }
    throw Napi::Error::New(value.Env(), notAnArray);
}

// An omitted argument arrives as undefined and is refused here, before bind queues or records
// anything.
Napi::Function functionArgument(const Napi::Value& value) {
    if (!value.IsFunction()) {
        throw Napi::Error::New(value.Env(), notAFunction);
    }
    return value.As<Napi::Function>();
}

} // namespace napi
