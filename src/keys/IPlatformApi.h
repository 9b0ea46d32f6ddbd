#pragma once

#include "keys/KeyCombination.h"
#include "keys/UntakenCombination.h"

#include <functional>

namespace korva {

// The keyboard engine as the JavaScript binding sees it.
class IPlatformApi {
public:
    // What the lock could not take: the bindings that stay another's, each once per reason.
    virtual UntakenCombinations lock() = 0;
    virtual void unlock() = 0;
    // The callback runs on the engine's event thread: true on press, false on release. While
    // locked, says whether the combination could not be taken; unlocked, returns nothing.
    virtual UntakenCombinations bind(KeyCombination combination,
                                     std::function<void(bool)> callback) = 0;
    // The callback can still be called after this returns, for keys its grab took before the
    // server handled the ungrab; the engine destroys it once no such key can come.
    virtual void unbind(KeyCombination combination) = 0;
    virtual ~IPlatformApi() = default;
};

} // namespace korva
