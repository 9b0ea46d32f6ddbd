#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korva::test {

struct SettingsCall {
    std::string operation; // "get", "set" or "list"
    std::string schema;
    std::string key;
    std::string value; // written by a set; empty for the others

    bool operator==(const SettingsCall& other) const {
        return operation == other.operation && schema == other.schema && key == other.key &&
               value == other.value;
    }
};

inline std::ostream& operator<<(std::ostream& out, const SettingsCall& call) {
    return out << call.operation << " " << call.schema << " " << call.key << " [" << call.value
               << "]";
}

// A settings store in memory that notes every call, the failing one included. One call, named
// by operation and key ("set switch-windows"), can be made to fail.
class RecordingSettingsController : public platform::Linux::IDesktopShortcutSettingsController {
public:
    std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) override {
        call({"list", schema, "", ""});
        return values;
    }

    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override {
        call({"get", schema, key, ""});
        return values.at(key);
    }

    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value) override {
        call({"set", schema, key, value});
        values[key] = value;
    }

    // Key to value text, shared by both schemas: the keys the manager uses are distinct.
    std::map<std::string, std::string> values;
    std::vector<SettingsCall> calls;
    std::string failingCall;
    std::function<void()> failure = [] { throw std::runtime_error("gsettings is gone"); };

private:
    void call(const SettingsCall& made) {
        calls.push_back(made);
        if (made.operation + " " + made.key == failingCall) {
            failure();
        }
    }
};

} // namespace korva::test
