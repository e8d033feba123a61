/*
 * Checks the captured links functions on in-memory rows, without a window. The global
 * g_CapturedUrls is the source: one function lists all of it, another reacts to the newest entry,
 * a third empties rows and global together. Saving goes the other way, from the selected row's
 * cells to the host, and depends on which windows the host reports.
 */
#include "CapturedLinks.h"

#include <gtest/gtest.h>

#include "LinkPagesTestSupport.h"
#include "SourceDialogLogic.h"

using namespace pages_testing;

namespace {

using Cells = std::vector<std::vector<std::string>>;

CapturedUrl Captured(const char* name, const char* type, std::int32_t time, const char* url) {
    CapturedUrl c{};
    std::strcpy(c.fileName, name);
    std::strcpy(c.type, type);
    c.captureTime = time;
    std::strcpy(c.url, url);
    return c;
}

class CapturedLinksTest : public PagesTest {
protected:
    MemoryRows rows;
    FakeHost host;
};

TEST_F(CapturedLinksTest, EmptyUrlsAreListedAtFillButNeverAddedLater) {
    g_CapturedUrls = {Captured("a", "mp3", 100, "http://a.example/a.mp3"), Captured("blank", "", 200, "")};
    FillCapturedLinks(rows);
    EXPECT_EQ(AllCells(rows, 4), (Cells{{"a", "mp3", CaptureTimeText(100), "http://a.example/a.mp3"},
                                         {"blank", "", CaptureTimeText(200), ""}}));
    // The return value tells whether the global holds any capture, not whether a row was added: it
    // is 1 here with the row count still 2, and 0 once the global is empty.
    EXPECT_EQ(OnCapturedUrl(rows), 1);  // the last one has no URL
    EXPECT_EQ(rows.RowCount(), 2);

    g_CapturedUrls.push_back(Captured("b", "asf", 300, "mms://b.example/b"));
    EXPECT_EQ(OnCapturedUrl(rows), 1);
    // A later capture goes in at row 0, above the older ones, while the fill above kept the order
    // of the global.
    EXPECT_EQ(rows.Cell(0, 0), "b");
    EXPECT_EQ(rows.RowCount(), 3);

    g_CapturedUrls.clear();
    EXPECT_EQ(OnCapturedUrl(rows), 0);
}

TEST_F(CapturedLinksTest, ClearListAlsoEmptiesTheCapturedUrls) {
    g_CapturedUrls = {Captured("a", "mp3", 100, "http://a.example/a.mp3")};
    FillCapturedLinks(rows);
    ClearCapturedLinks(rows);
    EXPECT_EQ(rows.RowCount(), 0);
    EXPECT_TRUE(g_CapturedUrls.empty());
}

TEST_F(CapturedLinksTest, SaveLinksSendsTheFirstSelectedRowToTheSavedLinksPage) {
    struct Case {
        const char* name;
        const char* url;
        const char* fileName;
        bool mainWindow, recordingsWindow, savedLinksWindow;
        bool sent;
    };
    // Each refused case changes one input of the first, so a failure points at the one condition
    // it names.
    const Case cases[] = {
        {"sent", "http://a.example/a.mp3", "a", true, true, true, true},
        {"Saved Links never shown", "http://a.example/a.mp3", "a", true, true, false, false},
        {"no Recordings window", "http://a.example/a.mp3", "a", true, false, true, false},
        {"no main window", "http://a.example/a.mp3", "a", false, true, true, false},
        {"empty URL", "", "a", true, true, true, false},
        {"empty name", "http://a.example/a.mp3", "", true, true, true, false},
    };
    for (const Case& c : cases) {
        MemoryRows one;
        one.InsertRow(0, {c.fileName, "mp3", "01/02 03:04", c.url});
        one.Select(0);
        FakeHost h;
        h.mainWindow = c.mainWindow;
        h.recordingsWindow = c.recordingsWindow;
        h.savedLinksWindow = c.savedLinksWindow;
        SaveSelectedLinks(one, h);
        // This has to be an ASSERT, because element 0 is read below for the sent case.
        ASSERT_EQ(h.sentLinks.size(), c.sent ? 1u : 0u) << c.name;
        if (!c.sent) continue;
        EXPECT_STREQ(h.sentLinks[0].url, c.url);
        EXPECT_STREQ(h.sentLinks[0].fileName, c.fileName);
        EXPECT_STREQ(h.sentLinks[0].type, "mp3");
        EXPECT_STREQ(h.sentLinks[0].time, "01/02 03:04");
    }
    SaveSelectedLinks(rows, host);
    // The box list also covers the loop above, so exactly one warning means that the refused cases
    // were silent.
    EXPECT_EQ(shown.boxes, (std::vector<std::pair<unsigned, std::string>>{{kWarningBox, "Links: no item selected. "}}));
}

}  // namespace
