/*
 * Checks how key combinations become portal trigger strings, and how engines on one session bus
 * get distinct session tokens. A trigger is the modifiers in a fixed order followed by the keysym
 * name, or nothing where the combination cannot be expressed. A token is claimed through a
 * callback that takes a bus name, and it counts as a leftover once a second callback reports that
 * name as free. Both callbacks work on one in-memory set, so no real bus is needed.
 */
#include "portal/PortalTriggers.h"
#include "portal/SessionToken.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>

using korva::KeyCombination;
using korva::platform::Linux::portalTriggerOf;
using korva::platform::Linux::SessionToken;

TEST(PortalTriggers, WritesModifiersByTheirPortalNamesThenTheKeysymName) {
    const struct {
        unsigned int key;
        std::set<unsigned int> modifiers;
        const char* trigger;
    } cases[] = {
        {112, {}, "F1"},
        {75, {162, 164}, "CTRL+ALT+k"},
        {65, {91}, "LOGO+a"},
        {112, {160}, "SHIFT+F1"},
        {9, {164}, "ALT+Tab"},
        // Sides are not told apart.
        {75, {163, 165}, "CTRL+ALT+k"},
        {75, {162, 163}, "CTRL+k"},
        // Always in one order, whatever the codes.
        {65, {92, 161, 165, 163}, "CTRL+ALT+SHIFT+LOGO+a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portalTriggerOf(KeyCombination(c.key, c.modifiers)), std::string(c.trigger))
            << c.trigger;
    }
}

TEST(PortalTriggers, NoTriggerForAModifierKeyAloneOrAKeyOutsideTheTable) {
    for (unsigned int key : {91u, 92u, 160u, 162u, 165u, 20u, 16u, 0u}) {
        EXPECT_EQ(portalTriggerOf(KeyCombination(key)), std::nullopt) << key;
    }
    // A second modifier does not help: the main key itself is still a modifier.
    EXPECT_EQ(portalTriggerOf(KeyCombination(91, {162})), std::nullopt);
}

// 66 is an ordinary key. This is an error of the caller and throws, unlike a key that merely has
// no trigger, which gives nullopt.
TEST(PortalTriggers, ThrowsForAModifierCodeThatIsNoModifier) {
    EXPECT_THROW(portalTriggerOf(KeyCombination(65, {66})), std::runtime_error);
}

namespace {

// The names of a session bus: each held by whoever took it first, until it lets go.
struct FakeBusNames {
    std::set<std::string> held;

    SessionToken::ClaimBusName claim() {
        // insert reports true only for a name that was not in the set, so looking and taking are
        // one step. The callback keeps a pointer to this object, which must outlive it.
        return [this](const std::string& name) { return held.insert(name).second; };
    }
    SessionToken::BusNameHeld isHeld() const {
        return [this](const std::string& name) { return held.count(name) != 0; };
    }
};

} // namespace

// Other processes of the application hold names on the same bus as other engines of this one.
TEST(SessionTokens, EachLiveEngineHasItsOwnAndAFreedOneIsTakenAgain) {
    FakeBusNames bus;
    const SessionToken first(bus.claim());
    const SessionToken second(bus.claim());
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(first.value().rfind("native_io_manager_", 0), 0u);
    EXPECT_EQ(bus.held, (std::set<std::string>{SessionToken::busNameOf(first.value()),
                                               SessionToken::busNameOf(second.value())}));
    EXPECT_FALSE(SessionToken::isLeftover(first.value(), bus.isHeld()));
    EXPECT_FALSE(SessionToken::isLeftover(second.value(), bus.isHeld()));
    // Its connection ended: what is filed under it is a crashed run's.
    bus.held.erase(SessionToken::busNameOf(first.value()));
    EXPECT_TRUE(SessionToken::isLeftover(first.value(), bus.isHeld()));
    const SessionToken third(bus.claim());
    // The freed token is handed out again although second still holds its own, so what was stored
    // under it finds an owner.
    EXPECT_EQ(third.value(), first.value());
}

TEST(SessionTokens, OtherApplicationsAndOtherNamesAreNoLeftovers) {
    FakeBusNames bus;
    const SessionToken token(bus.claim());
    // Keeps the token up to and including its last underscore, so that the names below differ from
    // a real token in their ending alone.
    const std::string prefix = token.value().substr(0, token.value().rfind('_') + 1);
    for (const std::string& name :
         {std::string("kwin"), std::string("native_io_manager_0123456789abcdef_3"), prefix,
          prefix + "x", prefix + "1x", prefix + "99999999999999999999"}) {
        EXPECT_FALSE(SessionToken::isLeftover(name, bus.isHeld())) << name;
    }
    EXPECT_TRUE(SessionToken::isLeftover(prefix + "7", bus.isHeld()));
}
