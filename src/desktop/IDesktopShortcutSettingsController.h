#pragma once

#include "guardian/ISettingsGuardian.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// Reads and writes the desktop's settings store. Values travel as the text the store's tool
// prints and accepts; the controller never interprets them.
class IDesktopShortcutSettingsController {
public:
    virtual ~IDesktopShortcutSettingsController() = default;
    // The schemas installed.
    virtual std::vector<std::string> schemas() = 0;
    // The settings of a relocatable schema in each folder right below folder that the store
    // holds (a desktop's custom shortcuts, one a folder), each named as the store's tool takes
    // it ("schema:/folder/custom0/"); none where the schema is not installed. Stores without
    // relocatable schemas have none.
    virtual std::vector<std::string> relocatedSchemas(const std::string& /*schema*/,
                                                      const std::string& /*folder*/) {
        return {};
    }
    // Key to value text for every key of schema.
    virtual std::map<std::string, std::string>
    getKeyboardShortcutBindings(const std::string& schema) = 0;
    virtual std::string getKeyboardShortcutBinding(const std::string& schema,
                                                   const std::string& key) = 0;
    // keptOpen, a descriptor or -1, stays open in whatever writes until the write has ended:
    // the settings store's lock, so that a write that outlives this process still holds it.
    virtual void setKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                            const std::string& value, int keptOpen) = 0;
    // Whether the user's store holds no value of its own for schema's key, so that it reads as
    // the desktop's default. False where the store cannot tell or has no defaults apart from
    // the user's values: its settings go back by a write of what they read before.
    virtual bool isAtDefault(const std::string& /*schema*/, const std::string& /*key*/) {
        return false;
    }
    // Takes the user's own value of schema's key away, so that it reads as the default again;
    // only for a setting isAtDefault found so. keptOpen as for a write.
    virtual void resetKeyboardShortcutBinding(const std::string& schema, const std::string& key,
                                              int /*keptOpen*/) {
        throw std::runtime_error("this store keeps no default to reset " + schema + " " + key +
                                 " to");
    }
    // For a store whose service also saves its settings in a file: fills in record's saved
    // texts before the lock writes it, reading the file where the lock takes from the setting
    // for the first time, and the file record names. Stores without such a file leave record
    // as it is.
    virtual void describeSaved(GuardedSetting& /*record*/, bool /*firstTake*/) {}
    // For such a store, where its service is gone (or the bus with it) and record has saved
    // texts: gives record its text before the lock back in the file where the file still holds
    // what the lock left, which the service reads when it starts again, and returns true. False
    // while the service is there, and for stores without such a file.
    virtual bool restoreSavedWhileGone(const GuardedSetting& /*record*/) { return false; }
};

} // namespace korva::platform::Linux
