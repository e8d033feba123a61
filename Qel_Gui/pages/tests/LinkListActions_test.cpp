/*
 * Tests the operations that the link lists share: open, copy, record and rename, plus the making
 * of the data folder. They work on a row list and on column numbers passed in by the caller, and
 * reach the outside through fakes of the shell, clipboard, host and dialogs. Without a selection
 * they warn and do nothing else. A recording takes its address and its name from two separate
 * cells, so a rename affects the next recording.
 */
#include "LinkListActions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "LinkPagesTestSupport.h"
#include "temp_folder.h"

using namespace pages_testing;

namespace {

struct FakeShell final : ShellOpener {
    bool Open(const std::string& target) override {
        opened.push_back(target);
        return true;
    }
    std::vector<std::string> opened;
};

// Reports text only once some has been put in, so an empty string means that nothing was copied.
struct FakeClipboard final : ClipboardAccess {
    bool Open() override { return true; }
    void Close() override {}
    bool PutText(const std::string& t) override {
        text = t;
        return true;
    }
    bool HasText() override { return !text.empty(); }
    std::string GetText() override { return text; }
    std::string text;
};

class LinkListActionsTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // OpenSelectedUrl is handed no shell, so the fake is reached through this global.
        g_GuiServices.shell = &shell;
        // Column 0 holds the name and column 3 the address, which is why the calls below pass 3
        // and 0.
        rows.InsertRow(0, {"song", "mp3", "01/02 03:04", "http://radio.example/a.mp3"});
        rows.InsertRow(1, {"talk", "", "", "mms://radio.example/talk"});
    }
    FakeShell shell;
    FakeClipboard clipboard;
    FakeHost host;
    FakeDialogs dialogs;
    MemoryRows rows;
};

TEST_F(LinkListActionsTest, WithoutSelectionEveryOperationWarnsAndChangesNothing) {
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"open", [&] { OpenSelectedUrl(rows, 3); }},
        {"copy", [&] { CopySelectedToClipboard(rows, 3, &clipboard); }},
        {"record", [&] { RecordSelectedUrl(rows, 3, 0, nullptr, host); }},
        {"rename", [&] { RenameSelectedCell(rows, 0, dialogs); }},
    };
    for (const auto& [name, run] : operations) {
        // Cleared for each operation, so the count of one shows that every operation warns exactly
        // once.
        shown.boxes.clear();
        run();
        ASSERT_EQ(shown.boxes.size(), 1u) << name;
        EXPECT_EQ(shown.boxes[0].first, kWarningBox) << name;
        EXPECT_EQ(shown.boxes[0].second, "Recordings: no item selected. ") << name;
    }
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(clipboard.text.empty());
    EXPECT_TRUE(host.downloads.empty());
    EXPECT_TRUE(host.shownPages.empty());
    EXPECT_TRUE(dialogs.renamePresets.empty());
}

// Row 1 is selected before row 0, so the expected address shows that list order decides, not the
// order of selection.
TEST_F(LinkListActionsTest, OpenAndCopyTakeTheFirstSelectedRow) {
    rows.Select(1);
    rows.Select(0);
    OpenSelectedUrl(rows, 3);
    CopySelectedToClipboard(rows, 3, &clipboard);
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://radio.example/a.mp3"});
    EXPECT_EQ(clipboard.text, "http://radio.example/a.mp3");
}

TEST_F(LinkListActionsTest, RecordStartsOnlyWithUrlNameAndMainWindow) {
    struct Case {
        const char* name;
        std::string url, fileName;
        bool mainWindow, recordingsWindow, startSucceeds;
        // Means that the host was asked to start, not that it succeeded: the failed start counts
        // as started too, and still switches the page.
        bool started;
        std::vector<int> pages;
        bool failureTraced;
    };
    const Case cases[] = {
        {"started", "http://radio.example/a.mp3", "song", true, true, true, true, {0}, false},
        {"failed start still shows the page", "http://radio.example/a.mp3", "song", true, true, false, true, {0}, true},
        {"no Recordings window", "http://radio.example/a.mp3", "song", true, false, true, true, {}, false},
        {"empty URL", "", "song", true, true, true, false, {}, false},
        {"empty name", "http://radio.example/a.mp3", "", true, true, true, false, {}, false},
        {"no main window", "http://radio.example/a.mp3", "song", false, true, true, false, {}, false},
    };
    for (const Case& c : cases) {
        MemoryRows one;
        one.InsertRow(0, {c.fileName, "", "", c.url});
        one.Select(0);
        // A fresh host for each case keeps the recorded downloads and pages from adding up.
        FakeHost h;
        h.mainWindow = c.mainWindow;
        h.recordingsWindow = c.recordingsWindow;
        h.startSucceeds = c.startSucceeds;
        // Otherwise the line traced by the failing case would be found again in later cases with
        // the same address.
        TraceLines().clear();
        RecordSelectedUrl(one, 3, 0, nullptr, h);
        EXPECT_EQ(h.downloads.size(), c.started ? 1u : 0u) << c.name;
        EXPECT_EQ(h.shownPages, c.pages) << c.name;
        bool traced = false;
        for (const auto& line : TraceLines())
            traced |= line.second.find("Recordings: failed to start downloading " + c.url) != std::string::npos;
        EXPECT_EQ(traced, c.failureTraced) << c.name;
    }
}

// The second value is a length, not an end: {60, 120} arrives as start 60 and length 120.
TEST_F(LinkListActionsTest, RecordHandsTheTimeRangeOn) {
    rows.Select(1);
    const TimeRange range{60, 120};
    RecordSelectedUrl(rows, 3, 0, &range, host);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].url, "mms://radio.example/talk");
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(host.downloads[0].range);
    EXPECT_EQ(host.downloads[0].range->start, 60);
    EXPECT_EQ(host.downloads[0].range->length, 120);
}

TEST_F(LinkListActionsTest, RenamedCellIsTheNameARecordingTakes) {
    rows.Select(0);
    dialogs.renames.push_back("evening show");
    RenameSelectedCell(rows, 0, dialogs);
    EXPECT_EQ(dialogs.renamePresets, std::vector<std::string>{"song"});
    RecordSelectedUrl(rows, 3, 0, nullptr, host);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].fileName, "evening show");

    // The queue of prepared answers is empty by now, so the fake dialog acts as cancelled.
    RenameSelectedCell(rows, 0, dialogs);  // cancelled: the cell stays
    EXPECT_EQ(rows.Cell(0, 0), "evening show");
}

// The stored folder ends in a slash, which must not be doubled in the result. Calling again with
// the folder in place counts as success.
TEST_F(LinkListActionsTest, DataFolderIsMadeInTheRecordingFolder) {
    corvasso::testing::TempFolder recordings;
    std::strcpy(g_GuiSettings.OutputDirectry[0], (recordings.Path() + "/").c_str());
    std::string folder;
    ASSERT_TRUE(MakeDataFolder(&folder));
    EXPECT_EQ(folder, recordings.Path() + "/data");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(MakeDataFolder(&folder));  // already there

    // The parent is missing too, and only the last level is created, so this must fail.
    std::strcpy(g_GuiSettings.OutputDirectry[0], recordings.File("missing/deeper").c_str());
    EXPECT_FALSE(MakeDataFolder(&folder));
}

}  // namespace
