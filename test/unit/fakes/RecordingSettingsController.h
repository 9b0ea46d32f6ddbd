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
    std::string operation; // "schemas", "relocated", "get", "set" or "list"
    std::string schema;
    std::string key;   // empty for a list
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

// A settings store in memory that notes every call, the failing one included. Values are the
// texts gsettings would print: a set stores the text given, but an empty list as "@as []" and
// an empty string as "''", as gsettings prints them. A schema not in values is not installed.
// One call, named by operation and key ("set switch-windows", "list <schema>" or "schemas"),
// can be made to fail.
class RecordingSettingsController : public platform::Linux::IDesktopShortcutSettingsController {
public:
    using Schema = std::map<std::string, std::string>;

    std::vector<std::string> schemas() override {
        call({"schemas", "", "", ""});
        std::vector<std::string> names;
        for (const auto& [name, keys] : values) {
            names.push_back(name);
        }
        return names;
    }

    // The schemas in values named schema + ":" + a folder right below folder.
    std::vector<std::string> relocatedSchemas(const std::string& schema,
                                              const std::string& folder) override {
        call({"relocated", schema, folder, ""});
        const std::string prefix = schema + ":" + folder;
        std::vector<std::string> names;
        for (const auto& [name, keys] : values) {
            const std::string rest = name.compare(0, prefix.size(), prefix) == 0
                                         ? name.substr(prefix.size())
                                         : std::string();
            if (!rest.empty() && rest.find('/') == rest.size() - 1) {
                names.push_back(name);
            }
        }
        return names;
    }

    Schema getKeyboardShortcutBindings(const std::string& schema) override {
        call({"list", schema, "", ""});
        if (const auto seen = seenAsWas.find(schema); seen != seenAsWas.end()) {
            return seen->second;
        }
        const auto found = values.find(schema);
        if (found == values.end()) {
            throw std::runtime_error("No such schema " + schema);
        }
        return found->second;
    }

    std::string getKeyboardShortcutBinding(const std::string& schema,
                                           const std::string& key) override {
        call({"get", schema, key, ""});
        const auto seen = seenAsWas.find(schema);
        return (seen != seenAsWas.end() ? seen->second : values.at(schema)).at(key);
    }

    void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                    const std::string& value, int) override {
        call({"set", schema, key, value});
        if (keepsWrites && removesEmpty && value.empty()) {
            values.at(schema).erase(key);
        } else if (keepsWrites && keepsTextAsWritten) {
            values.at(schema)[key] = value;
        } else if (keepsWrites) {
            values.at(schema)[key] = value == "[]" ? "@as []" : value.empty() ? "''" : value;
        }
    }

    // Schema to key to value text.
    std::map<std::string, Schema> values;
    // False for a store that accepts every write and keeps none (dconf without its bus).
    bool keepsWrites = true;
    // The schemas this process sees as they were, whatever it writes (dconf's client that
    // misses its service's marks of a change): reads of one give these values, while writes
    // land in values.
    std::map<std::string, Schema> seenAsWas;
    // True for a store where writing the empty text removes the key (xfconf's, as Xfce's
    // controller gives it).
    bool removesEmpty = false;
    // True for a store that prints every value as it was written (KDE's, as its controller
    // gives it).
    bool keepsTextAsWritten = false;
    // Runs before every call, with the call.
    std::function<void(const SettingsCall&)> beforeCall;
    std::vector<SettingsCall> calls;
    std::string failingCall;
    std::function<void()> failure = [] { throw std::runtime_error("gsettings is gone"); };

private:
    void call(const SettingsCall& made) {
        if (beforeCall) {
            beforeCall(made);
        }
        calls.push_back(made);
        if (made.operation + (made.schema.empty() ? "" : " ") +
                (made.key.empty() ? made.schema : made.key) ==
            failingCall) {
            failure();
        }
    }
};

} // namespace korva::test
