#include "system/dbus/StepwiseAuthentication.h"

#include <gtest/gtest.h>

#include <string>

using korva::platform::Linux::unixSocketPathOf;

// Only a lone unix:path= address is the proxy's socket: any other form stays sd-bus's to read,
// which knows them all.
TEST(StepwiseAuthentication, TakesTheSocketOfALoneUnixPathAddressOnly) {
    const struct {
        const char* address;
        const char* socket;
    } cases[] = {
        {"unix:path=/run/flatpak/bus", "/run/flatpak/bus"},
        {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
        {"unix:path=/tmp/bus,guid=0123456789abcdef0123456789abcdef", ""},
        {"unix:path=/tmp/a;unix:path=/tmp/b", ""},
        {"unix:path=/tmp/with%20escape", ""},
        {"unix:abstract=/tmp/dbus-x", ""},
        {"tcp:host=localhost,port=1234", ""},
        {"", ""},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(unixSocketPathOf(each.address), each.socket) << each.address;
    }
}
