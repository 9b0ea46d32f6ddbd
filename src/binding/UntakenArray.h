#pragma once

#include "keys/UntakenCombination.h"

#include <napi.h>

namespace napi {

// What lock() and bind() return: one { key, modifierKeys, reason, message } for each
// combination the engine could not take, reason being 'no-key', 'another-client' or
// 'desktop'. A binding descriptor, so that the caller can pass it to unbind().
Napi::Array untakenArray(Napi::Env env, const korva::UntakenCombinations& untaken);

} // namespace napi
