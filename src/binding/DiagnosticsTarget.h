#pragma once

#include <napi.h>

namespace napi {

// Defines setDiagnostics(target) on the module's exports: where the module's diagnostic lines
// go. undefined is standard output (as before any call), null drops them, and a function is
// called with each line, without its newline, on the JavaScript thread of the environment
// that set it: later than the call that printed it, and never once that environment is gone,
// when lines go to standard output again. The target is the process's, as the lines are.
void defineSetDiagnostics(Napi::Env env, Napi::Object& exports);

} // namespace napi
