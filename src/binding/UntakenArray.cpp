#include "binding/UntakenArray.h"

namespace napi {

namespace {

using Reason = korva::UntakenCombination::Reason;

const char* reasonName(Reason reason) {
    switch (reason) {
    case Reason::NoKey:
        return "no-key";
    case Reason::AnotherClient:
        return "another-client";
    case Reason::Desktop:
        return "desktop";
    }
    return "";
}

} // namespace

Napi::Array untakenArray(Napi::Env env, const korva::UntakenCombinations& untaken) {
    Napi::Array array = Napi::Array::New(env, untaken.size());
    for (uint32_t index = 0; index < untaken.size(); ++index) {
        const korva::UntakenCombination& entry = untaken[index];
        Napi::Array modifierKeys = Napi::Array::New(env);
        for (unsigned int modifier : entry.combination.ModifierKeyCodes()) {
            modifierKeys.Set(modifierKeys.Length(), Napi::Number::New(env, modifier));
        }
        Napi::Object item = Napi::Object::New(env);
        item.Set("key", Napi::Number::New(env, entry.combination.KeyCode()));
        item.Set("modifierKeys", modifierKeys);
        item.Set("reason", Napi::String::New(env, reasonName(entry.reason)));
        item.Set("message", Napi::String::New(env, entry.message));
        array.Set(index, item);
    }
    return array;
}

} // namespace napi
