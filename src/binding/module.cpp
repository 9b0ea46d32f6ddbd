#include "binding/DiagnosticsTarget.h"
#include "binding/IOManager.h"
#include "desktop/DesktopShortcutManagerFactory.h"

#include <napi.h>

namespace {

// What the login entry runs, with no application: gives back what records left switched off.
Napi::Value repairSettings(const Napi::CallbackInfo& info) {
    korva::platform::Linux::DesktopShortcutManagerFactory::repairLeftSettings();
    return info.Env().Undefined();
}

Napi::Object init_all(Napi::Env env, Napi::Object exports) {
    napi::IOManager::init(env, exports);
    napi::defineSetDiagnostics(env, exports);
    exports.Set("repairSettings", Napi::Function::New(env, &repairSettings, "repairSettings"));
    return exports;
}

} // namespace

// Defines napi_register_module_v1 (which turns an escaping Napi::Error into a JavaScript
// exception) and node_api_module_get_api_version_v1, which returns NAPI_VERSION.
NODE_API_MODULE(native_io_manager, init_all)
