/*
 * Tests the list rules behind the recent-URL box as plain functions on string rows and five
 * fixed-size character fields. RowsFromFields drops the empty fields, MovePickedRowToTop and
 * MoveTextToTop reorder the rows, and CommitRecentRows writes them back. Because empty fields are
 * dropped, a row index is not a field index.
 */
#include "RecentUrls.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Rows = std::vector<std::string>;

// Holds zeroed fields filled from the front, so missing texts stay empty. Callers pass at most
// five texts, each short enough for a field.
struct Fields {
    explicit Fields(const Rows& texts = {}) {
        std::memset(fields, 0, sizeof fields);
        for (std::size_t i = 0; i < texts.size(); ++i) std::strcpy(fields[i], texts[i].c_str());
    }
    Rows Texts() const {
        Rows out;
        for (const auto& f : fields) out.emplace_back(f);
        return out;
    }
    RecentFields fields;
};

TEST(RecentUrlsTest, OpeningShowsTheNonEmptyFieldsInOrder) {
    EXPECT_EQ(RowsFromFields(Fields({"", "a", "", "b", ""}).fields), (Rows{"a", "b"}));
    EXPECT_EQ(RowsFromFields(Fields().fields), Rows{});
}

// The result says whether the order changed: it is false for the top row and for an index past the
// end, including any index into an empty list.
TEST(RecentUrlsTest, APickedRowMovesToTheTop) {
    struct Case {
        Rows rows;
        std::size_t picked;
        Rows after;
        bool moved;
    } cases[] = {
        {{"a", "b", "c", "d", "e"}, 3, {"d", "a", "b", "c", "e"}, true},
        {{"a", "b", "c"}, 2, {"c", "a", "b"}, true},
        {{"a", "b", "c"}, 0, {"a", "b", "c"}, false},
        {{"a", "b"}, 2, {"a", "b"}, false},  // no such row
        {{}, 0, {}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.picked);
        EXPECT_EQ(MovePickedRowToTop(c.rows, c.picked), c.moved);
        EXPECT_EQ(c.rows, c.after);
    }
}

TEST(RecentUrlsTest, OkKeepsTheTypedTextFirstAndTheFirstFiveRows) {
    struct Case {
        const char* name;
        Rows stored;
        std::size_t picked;  // 0: nothing picked
        std::string text;
        Rows fieldsAfter;
    } cases[] = {
        {"all empty, typed url", {"", "", "", "", ""}, 0, "http://a/1.mp3", {"http://a/1.mp3", "", "", "", ""}},
        {"fourth picked", {"a", "b", "c", "d", "e"}, 3, "d", {"d", "a", "b", "c", "e"}},
        {"new text drops the fifth", {"a", "b", "c", "d", "e"}, 0, "n", {"n", "a", "b", "c", "d"}},
        {"same as the first", {"a", "b"}, 0, "a", {"a", "b", "", "", ""}},
        {"case matters", {"a", "b"}, 0, "A", {"A", "a", "b", "", ""}},
        {"empty text adds nothing", {"a", "b", "c", "d", "e"}, 0, "", {"a", "b", "c", "d", "e"}},
        // Fewer rows than fields leave the fields behind them as they were.
        {"gap kept", {"", "", "x", "", "y"}, 0, "n", {"n", "x", "y", "", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fields f(c.stored);
        Rows rows = RowsFromFields(f.fields);
        MovePickedRowToTop(rows, c.picked);
        // In the "gap kept" case the rows are x and y, and the text makes them n, x, y. These fill
        // fields 0 to 2, while fields 3 and 4 keep "" and "y", so y appears twice.
        CommitRecentRows(rows, c.text, f.fields);
        EXPECT_EQ(f.Texts(), c.fieldsAfter);
    }
}

TEST(RecentUrlsTest, BrowseMovesTheChosenTextToTheTop) {
    struct Case {
        Rows rows;
        std::string text;
        Rows after;
    } cases[] = {
        {{"a", "b", "c"}, "b", {"b", "a", "c"}},
        {{"a", "b", "c"}, "z", {"z", "a", "b", "c"}},
        {{"a", "b", "b"}, "b", {"b", "a", "b"}},  // only the first equal row goes
        {{"a", "B"}, "b", {"b", "a", "B"}},
        {{}, "a", {"a"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The first row equal to the text is removed before the text goes in front; the comparison
        // respects case, so "B" stays when "b" is added.
        MoveTextToTop(c.rows, c.text);
        EXPECT_EQ(c.rows, c.after);
    }
}

TEST(RecentUrlsTest, ATextLongerThanAFieldIsCutAtACharacterBoundary) {
    Fields f;
    const std::string text = std::string(kPathChars - 2, 'x') + "\xC3\xA9";  // one byte too long
    Rows rows;
    CommitRecentRows(rows, text, f.fields);
    // Cutting just one byte would leave \xC3, half of a two-byte UTF-8 character, so both bytes go
    // and kPathChars - 2 remain.
    EXPECT_EQ(std::string(f.fields[0]), std::string(kPathChars - 2, 'x'));
}

}  // namespace
