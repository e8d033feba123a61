/*
 * Checks the rules behind the sortable list without creating a window: parsing column specs,
 * comparing cell texts, choosing the direction after a click and packing column widths. Most tests
 * compare results with fixed values, while the comparator is also tried on every triple from a
 * mixed set of texts. Width records are followed through both of their forms, bytes and profile
 * text, and back.
 */
#include "SortListLogic.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(SortListLogicTest, ColumnSpecs) {
    struct Case {
        const char* spec;
        std::vector<ListColumn> columns;
    };
    // An entry without a comma is dropped, while an empty name before a comma is kept. A width
    // that is no number or is negative becomes 0, and one that is too large is held at 2147483647.
    const Case cases[] = {
        {"Name,120;Size,60", {{"Name", 120}, {"Size", 60}}},
        {"Name,120;Size,60;", {{"Name", 120}, {"Size", 60}}},
        {"Name,abc", {{"Name", 0}}},
        {"Name,-5;Time,99999999999", {{"Name", 0}, {"Time", 2147483647}}},
        {"A,10;B", {{"A", 10}}},
        {"NoComma", {}},
        {"", {}},
        {",40", {{"", 40}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseListColumnSpec(c.spec), c.columns) << c.spec;
}

// The direction goes into the comparison instead of reversing a finished result. Testing for below
// 0 makes equal texts compare as not less, which std::sort requires.
std::vector<std::string> Sorted(std::vector<std::string> texts, bool ascending) {
    std::sort(texts.begin(), texts.end(),
              [ascending](const std::string& a, const std::string& b) { return CompareListRows(a, b, ascending) < 0; });
    return texts;
}

TEST(SortListLogicTest, NumbersDatesAndWords) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Sorted({"10", "9", "100"}, true), (V{"9", "10", "100"}));
    EXPECT_EQ(Sorted({"10", "9", "100"}, false), (V{"100", "10", "9"}));
    EXPECT_EQ(Sorted({"01/01/2008", "31/12/2007"}, true), (V{"31/12/2007", "01/01/2008"}));
    // Day comes first in these dates: 2 March, 15 March, 1 April. A plain text comparison would
    // put "01/04/2008" at the front.
    EXPECT_EQ(Sorted({"02/03/2008", "01/04/2008", "15/03/2008"}, true), (V{"02/03/2008", "15/03/2008", "01/04/2008"}));
    // A number against a word: the word counts as 0.
    EXPECT_EQ(CompareListTexts("5", "abc"), 1);
    EXPECT_EQ(CompareListTexts("abc", "5"), -1);
    // The word's value ties with a real 0, and the tie puts the number first. So "abc" sorts
    // between "0" and "5", whereas an empty text equals "0".
    EXPECT_EQ(CompareListTexts("0", "abc"), -1);
    EXPECT_EQ(CompareListTexts("", "0"), 0);
    EXPECT_EQ(CompareListTexts("007", "7"), 0);
    // Thirty digits do not fit a 64-bit integer, so the comparison must not depend on converting
    // to one.
    EXPECT_EQ(CompareListTexts("123456789012345678901234567890", "99999999999"), 1) << "any number of digits";
    EXPECT_EQ(ClassifyListText("1/1/2008"), ListTextKind::kText) << "dates have exactly ten characters";
    EXPECT_EQ(ClassifyListText("31/12/2007x"), ListTextKind::kText);
    EXPECT_EQ(ClassifyListText("31-12-2007"), ListTextKind::kText);
    EXPECT_EQ(CompareListTexts("Beta", "alpha"), CompareListTexts("Beta", "alpha")) << "stable";
}

// Sorting with a comparator that breaks these rules is undefined behaviour. Numbers, dates and
// words are mixed because a cycle is most likely where different kinds meet.
TEST(SortListLogicTest, TheComparatorIsAStrictWeakOrder) {
    const std::vector<std::string> texts = {"",          "0",          "00",         "7",     "007",   "10",
                                            "9",         "100",        "abc",        "ABC",   "b",     "3 apples",
                                            "31/12/2007", "01/01/2008", "01/01/2008", "1/1/2008", "zz", "-5",
                                            "99999999999999999999",     "x10",        "10x"};
    auto less = [](const std::string& a, const std::string& b) { return CompareListTexts(a, b) < 0; };
    for (const auto& a : texts) {
        EXPECT_FALSE(less(a, a)) << a;
        for (const auto& b : texts) {
            EXPECT_EQ(CompareListTexts(a, b), -CompareListTexts(b, a)) << a << " / " << b;
            for (const auto& c : texts) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
                }
                // Two texts are equivalent when neither is less. That relation must carry over
                // too: if a ties with b and b with c, then a ties with c.
                const bool eqAB = !less(a, b) && !less(b, a);
                const bool eqBC = !less(b, c) && !less(c, b);
                if (eqAB && eqBC) {
                    EXPECT_TRUE(!less(a, c) && !less(c, a)) << a << " ~ " << b << " ~ " << c;
                }
            }
        }
    }
}

TEST(SortListLogicTest, HeaderClicksAlternateOnOneColumnAndRestartOnAnother) {
    bool ascending = true;
    // No column has index -1, so the first click counts as a click on a new column. The last
    // click, on column 0, expects ascending again where a mere toggle would give false.
    int column = -1;
    const int clicks[] = {2, 2, 2, 0};
    const bool expected[] = {true, false, true, true};
    for (size_t i = 0; i < 4; ++i) {
        ascending = SortAscendingAfterClick(clicks[i], column, ascending);
        column = clicks[i];
        EXPECT_EQ(ascending, expected[i]) << i;
    }
}

TEST(SortListLogicTest, ColumnWidthRecords) {
    const std::vector<int> widths = {120, 60, 0, 300};
    const std::vector<std::uint8_t> record = EncodeColumnWidths(widths);
    // A record is a four-byte count followed by four bytes per width, low byte first: 4 + 4 * 4 =
    // 20. The width 300 starts at offset 16 as 44, 1, because 300 = 256 + 44.
    ASSERT_EQ(record.size(), 20u);
    EXPECT_EQ(record[0], 4);
    EXPECT_EQ(record[4], 120);
    EXPECT_EQ(record[16], 300 & 0xFF);
    EXPECT_EQ(record[17], 300 >> 8);
    EXPECT_EQ(DecodeColumnWidths(record), widths);
    // With one byte missing, the count of 4 no longer matches the data and the whole record is
    // refused.
    std::vector<std::uint8_t> cut(record.begin(), record.end() - 1);
    EXPECT_EQ(DecodeColumnWidths(cut), std::nullopt);
    EXPECT_EQ(DecodeColumnWidths({}), std::nullopt);
    EXPECT_EQ(DecodeColumnWidths({0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt) << "a huge count is refused";
    // A count of zero is a valid record of no widths, unlike the empty input above, which has no
    // count at all.
    EXPECT_EQ(DecodeColumnWidths({0, 0, 0, 0}), std::vector<int>{});

    const std::string text = ColumnWidthsToProfileText(record);
    // Each byte becomes two hex digits: the count 4 gives 04000000, and 120 begins with 78.
    EXPECT_EQ(text.substr(0, 10), "0400000078");
    EXPECT_EQ(ColumnWidthsFromProfileText(text), record);
    // A character that is no hex digit and an odd number of digits are both refused.
    EXPECT_EQ(ColumnWidthsFromProfileText("0g"), std::nullopt);
    EXPECT_EQ(ColumnWidthsFromProfileText("040"), std::nullopt);
}

}  // namespace
