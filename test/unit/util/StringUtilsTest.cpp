/*
 * Checks trimming, splitting and joining of strings with tables of inputs and expected results.
 * The edge cases carry the contract: empty texts, empty pieces, empty delimiters and start
 * positions at or past the end. The functions are called directly and keep nothing between calls
 * that a test would have to set up.
 */
#include "util/StringUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using korva::StringUtils;

namespace {

using Pieces = std::vector<std::string>;

TEST(StringUtilsTrim, RemovesWhiteSpaceAtBothEndsOnly) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"\r\nword \t", "word"},
        {"two words", "two words"},
        {"  a \t b\n", "a \t b"},
        {"x", "x"},
        {"'Super_L'\n", "'Super_L'"},
        // Bytes with the high bit set are never white space, not even U+00A0 in UTF-8.
        {"\xc2\xa0", "\xc2\xa0"},
        {"\xa0x\xa0", "\xa0x\xa0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::trim(c.text), c.trimmed) << '"' << c.text << '"';
    }
}

TEST(StringUtilsSplit, KeepsEveryPieceBetweenDelimitersIncludingEmptyOnes) {
    // A text with n delimiters gives n + 1 pieces, so "a\nb\n" ends with an empty one. Matches are
    // taken from the left and do not overlap: "aaa" at "aa" gives "" and "a".
    const struct {
        std::string text;
        std::string delimiter;
        Pieces pieces;
    } cases[] = {
        {"", "\n", {""}},
        {"a\nb\n", "\n", {"a", "b", ""}},
        {"\n", "\n", {"", ""}},
        {"a  b", " ", {"a", "", "b"}},
        {" a", " ", {"", "a"}},
        {"aaa", "aa", {"", "a"}},
        {"a", "abc", {"a"}},
        {"no delimiter", ",", {"no delimiter"}},
        {"a, b, c", ", ", {"a", "b", "c"}},
        {"a\r\nb", "\n", {"a\r", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::split(c.text, c.delimiter), c.pieces)
            << '"' << c.text << "\" at \"" << c.delimiter << '"';
    }
}

TEST(StringUtilsSplit, EmptyDelimiterGivesTheWholeTextAsOnePiece) {
    // An empty delimiter neither cuts between the characters nor loops for ever.
    EXPECT_EQ(StringUtils::split("a b\nc", ""), Pieces{"a b\nc"});
    EXPECT_EQ(StringUtils::split("", ""), Pieces{""});
}

TEST(StringUtilsJoin, JoinsFromTheStartPositionWithDelimitersBetweenNeighbours) {
    const Pieces abc = {"a", "b", "c"};
    const struct {
        Pieces elements;
        std::string delimiter;
        // May equal the number of elements, which gives an empty text: position 3 of a, b, c.
        // Delimiters stand between neighbours even when these are empty, so two empty elements
        // give a single comma.
        int startPosition;
        std::string joined;
    } cases[] = {
        {abc, " ", 0, "a b c"},    {abc, " ", 1, "b c"},
        {abc, " ", 2, "c"},        {abc, " ", 3, ""},
        {{}, " ", 0, ""},          {{"", ""}, ",", 0, ","},
        {abc, ", ", 0, "a, b, c"}, {{"x", "", "y"}, "-", 0, "x--y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::join(c.elements, c.delimiter, c.startPosition), c.joined)
            << "from " << c.startPosition;
    }
}

TEST(StringUtilsJoin, RejectsAStartPositionOutsideTheElements) {
    const Pieces abc = {"a", "b", "c"};
    // For three elements 0 to 3 are accepted, so -1 and 4 are the nearest values outside.
    for (int startPosition : {-1, 4, 100}) {
        try {
            StringUtils::join(abc, " ", startPosition);
            // Reached only if join did not throw. The try block is there because the message is
            // compared too.
            ADD_FAILURE() << "no exception from " << startPosition;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "Can't join vector of string elements! Start position has invalid value");
        }
    }
    // With no elements 0 is still accepted, which makes 1 the first position refused.
    EXPECT_THROW(StringUtils::join({}, " ", 1), std::runtime_error);
}

} // namespace
