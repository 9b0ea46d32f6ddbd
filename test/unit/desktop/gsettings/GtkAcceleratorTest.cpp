#include "desktop/gsettings/GtkAccelerator.h"
#include "keys/KeyChords.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using korva::platform::Linux::KeyChord;
using korva::platform::Linux::parseGtkAccelerator;
using korva::platform::Linux::sameChord;

namespace {

KeyChord chord(unsigned long keysym, const std::string& modifiers) {
    KeyChord made;
    made.keysym = keysym;
    made.shift = modifiers.find('S') != std::string::npos;
    made.control = modifiers.find('C') != std::string::npos;
    made.alt = modifiers.find('A') != std::string::npos;
    made.super = modifiers.find('W') != std::string::npos;
    return made;
}

std::string describe(const std::optional<KeyChord>& parsed) {
    if (!parsed) {
        return "nothing";
    }
    return std::string(parsed->shift ? "S" : "") + (parsed->control ? "C" : "") +
           (parsed->alt ? "A" : "") + (parsed->super ? "W" : "") + "+" +
           std::to_string(parsed->keysym);
}

TEST(GtkAccelerator, ReadsGnomesSpellingsOfModifiersAndKeys) {
    const struct {
        std::string accelerator;
        std::optional<KeyChord> chord;
    } cases[] = {
        {"<Super>a", chord(XK_a, "W")},
        {"<Mod4>a", chord(XK_a, "W")},
        {"<super>a", chord(XK_a, "W")},
        {"<Alt>F4", chord(XK_F4, "A")},
        {"<Mod1>F2", chord(XK_F2, "A")},
        {"<Shift><Super>Tab", chord(XK_Tab, "SW")},
        {"<Primary><Alt>Delete", chord(XK_Delete, "CA")},
        {"<Ctrl><Alt>Left", chord(XK_Left, "CA")},
        {"<Control><Shift>Escape", chord(XK_Escape, "SC")},
        {"<Ctl>q", chord(XK_q, "C")},
        {"<Ctrl><Shift><Alt>R", chord(XK_R, "SCA")},
        {"Print", chord(XK_Print, "")},
        {"XF86AudioMute", chord(0x1008ff12, "")},
        {"<Super>1", chord(XK_1, "W")},
        // What no binding can be.
        {"", std::nullopt},
        {"disabled", std::nullopt},
        {"<Super>", std::nullopt},
        {"<Hyper>a", std::nullopt},
        {"<Meta>a", std::nullopt},
        {"<Release>a", std::nullopt},
        {"<Super>NoSuchKeyName", std::nullopt},
        {"<Super", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parseGtkAccelerator(c.accelerator)), describe(c.chord)) << c.accelerator;
    }
}

TEST(GtkAccelerator, ChordsAreTheSameOnlyWithTheSameModifiersLettersRegardlessOfCase) {
    const struct {
        KeyChord left;
        KeyChord right;
        bool same;
    } cases[] = {
        {chord(XK_a, "W"), chord(XK_a, "W"), true},
        {chord(XK_a, "W"), chord(XK_A, "W"), true},
        {chord(XK_eacute, "C"), chord(XK_Eacute, "C"), true},
        {chord(XK_a, "W"), chord(XK_a, "SW"), false},
        {chord(XK_a, "W"), chord(XK_a, ""), false},
        {chord(XK_a, "CA"), chord(XK_a, "CW"), false},
        {chord(XK_a, "W"), chord(XK_b, "W"), false},
        {chord(XK_Tab, "A"), chord(XK_ISO_Left_Tab, "A"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameChord(c.left, c.right), c.same)
            << describe(c.left) << " and " << describe(c.right);
        EXPECT_EQ(sameChord(c.right, c.left), c.same)
            << describe(c.right) << " and " << describe(c.left);
    }
}

} // namespace
