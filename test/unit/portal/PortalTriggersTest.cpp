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
    EXPECT_EQ(portalTriggerOf(KeyCombination(91, {162})), std::nullopt);
}

TEST(PortalTriggers, ThrowsForAModifierCodeThatIsNoModifier) {
    EXPECT_THROW(portalTriggerOf(KeyCombination(65, {66})), std::runtime_error);
}

TEST(SessionTokens, EachLiveEngineHasItsOwnAndAFreedOneIsTakenAgain) {
    std::optional<SessionToken> first(std::in_place);
    const SessionToken second;
    const std::string firstValue = first->value();
    EXPECT_NE(firstValue, second.value());
    EXPECT_EQ(firstValue.rfind("native_io_manager_", 0), 0u);
    EXPECT_FALSE(SessionToken::isLeftover(firstValue));
    EXPECT_FALSE(SessionToken::isLeftover(second.value()));
    first.reset();
    // Nobody holds it now: what is filed under it is a crashed run's.
    EXPECT_TRUE(SessionToken::isLeftover(firstValue));
    const SessionToken third;
    EXPECT_EQ(third.value(), firstValue);
}

TEST(SessionTokens, OtherApplicationsAndOtherNamesAreNoLeftovers) {
    const SessionToken token;
    const std::string prefix = token.value().substr(0, token.value().rfind('_') + 1);
    for (const std::string& name :
         {std::string("kwin"), std::string("native_io_manager_0123456789abcdef_3"), prefix,
          prefix + "x", prefix + "1x", prefix + "99999999999999999999"}) {
        EXPECT_FALSE(SessionToken::isLeftover(name)) << name;
    }
    EXPECT_TRUE(SessionToken::isLeftover(prefix + "7"));
}
