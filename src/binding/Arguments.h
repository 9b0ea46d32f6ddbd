#pragma once

#include <napi.h>

#include <cstdint>

namespace napi {

// The argument checks of the JavaScript surface, made here rather than left to Node-API's
// conversions, which differ between runtimes: Deno's napi_get_value_uint32 converts a string,
// a boolean or null, Bun's property access on null throws its own message, and Deno reaches
// a class constructor that was called without new. Each throws the error Node.js gives.

// The constructor's CallbackInfo, checked to be that of a construct call.
const Napi::CallbackInfo& constructCall(const Napi::CallbackInfo& info);

// A binding descriptor: an object, or a primitive other than undefined and null as the
// object it converts to (whose properties are its prototype's).
Napi::Object descriptorObject(const Napi::Value& value);

// A Number, read as an unsigned 32-bit integer.
std::uint32_t keyCodeNumber(const Napi::Value& value);

// An array, or an object Array.isArray takes for one (a Proxy of an array).
Napi::Object arrayArgument(const Napi::Value& value);

Napi::Function functionArgument(const Napi::Value& value);

} // namespace napi
