/*
 * Checks the choice of local files without a dialog: the filter string given to the picker, and
 * what ChooseLocalFiles does with the picker's answer. A fake picker records its arguments and
 * hands back a prepared list; the effects are read from g_InputFiles and the recording poster. The
 * return value only says whether the picker was confirmed, so an empty confirmed choice yields
 * true while nothing is posted.
 */
#include "LocalFileChoice.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GuiMessages.h"
#include "PagesTestSupport.h"

namespace {

using pages_testing::Message;

// Records its arguments before it looks at choose, so they can be read after a cancel as well.
struct FakePicker final : LocalFilePicker {
    bool Pick(const std::string& s, const std::string& f, std::vector<std::string>* paths) override {
        start = s;
        filter = f;
        ++runs;
        if (!choose) return false;
        *paths = chosen;
        return true;
    }
    bool choose = true;
    std::vector<std::string> chosen;
    std::string start, filter;
    int runs = 0;
};

// Numbered names show which entries survive a cut: Paths(3) gives track0 to track2.
std::vector<std::string> Paths(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back("/music/track" + std::to_string(i) + ".mp3");
    return paths;
}

class LocalFileChoiceTest : public pages_testing::PagesTest {};

TEST_F(LocalFileChoiceTest, TheFilterListsTheMediaGroupsThenAllFiles) {
    std::vector<std::string> parts;
    const std::string& filter = LocalMediaFileFilter();
    ASSERT_GE(filter.size(), 2u);
    // Descriptions and patterns alternate, separated by single bars, and a double bar closes the
    // list.
    EXPECT_EQ(filter.substr(filter.size() - 2), "||");
    std::string piece;
    for (char c : filter.substr(0, filter.size() - 2)) {
        if (c == '|') {
            parts.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // Both closing bars were cut off above, so no bar follows the last pattern and the loop has
    // not stored it yet.
    parts.push_back(piece);
    const std::vector<std::string> expected = {
        "Media Files",
        "*.ra;*.ram;*.rm;*.rmj;*.rmvb;*.wav;*.wma;*.wmv;*.asx;*.asf;*.mp3;*.mpga;*.cda;*.ogg;*.flac;*.fla;"
        "*.m3u;*.pls;*.smi;*.smil;*.wpl;*.wax;*.wvx;*.wmx",
        "Real Media", "*.ra;*.ram;*.rm;*.rmj;*.rmvb",
        "WAV Files", "*.wav",
        "Windows Media Files", "*.wma;*.wmv;*.asx;*.asf",
        "Mp3 Files", "*.mp3;*.mpga",
        "CD\tTracks", "*.cda",
        "Ogg Files", "*.ogg",
        "Flac Files", "*.flac;*.fla",
        "Playlist Files", "*.m3u;*.pls;*.smi;*.smil;*.wpl;*.wax;*.wvx;*.wmx",
        "All Files", "*.*",
    };
    EXPECT_EQ(parts, expected);
}

TEST_F(LocalFileChoiceTest, AChoiceReplacesTheInputFilesUpToTheCapAndTellsTheParentOnce) {
    struct Case {
        int chosen;
        bool parent;
        std::size_t kept;
        bool posted;
    } cases[] = {
        {1030, true, 1024, true},
        {1024, true, 1024, true},
        {3, true, 3, true},
        {3, false, 3, false},  // no parent window
        {0, true, 0, false},   // nothing to add
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Old entries show that a choice replaces rather than appends: even the case with no files
        // must end with an empty list.
        g_InputFiles = {"/old/one.mp3", "/old/two.mp3"};
        poster.messages.clear();
        FakePicker picker;
        picker.chosen = Paths(c.chosen);
        EXPECT_TRUE(ChooseLocalFiles(picker, c.parent ? &poster : nullptr));
        ASSERT_EQ(g_InputFiles.size(), c.kept);
        if (c.kept > 0) {
            EXPECT_EQ(g_InputFiles.front(), picker.chosen.front());
            // With 1030 files this compares against chosen[1023], so the cut must drop the tail
            // and keep the order.
            EXPECT_EQ(g_InputFiles.back(), picker.chosen[c.kept - 1]);
        }
        if (c.posted) {
            EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_ADD_INPUT_FILES, 0, 0}}));
        } else {
            EXPECT_TRUE(poster.messages.empty());
        }
    }
}

TEST_F(LocalFileChoiceTest, ACancelledPickerLeavesTheInputFilesAndTheDialogOpen) {
    g_InputFiles = {"/old/one.mp3"};
    FakePicker picker;
    picker.choose = false;
    EXPECT_FALSE(ChooseLocalFiles(picker, &poster));
    // A cancel has to return before the list is cleared, or the earlier files would be lost.
    EXPECT_EQ(g_InputFiles, std::vector<std::string>{"/old/one.mp3"});
    EXPECT_TRUE(poster.messages.empty());
}

TEST_F(LocalFileChoiceTest, ThePickerStartsInTheLastFolderOnlyWhenThatIsKept) {
    std::strcpy(g_GuiSettings.LoadDir, "/music/last.mp3");
    for (int saveLastPos : {1, 0}) {
        g_GuiSettings.SaveLastPos = saveLastPos;
        FakePicker picker;
        // The picker confirms with no files, which is enough here because only the arguments it
        // received matter.
        ChooseLocalFiles(picker, &poster);
        // The stored text is handed on unchanged, file name included; with SaveLastPos at 0 it is
        // withheld although LoadDir is still filled.
        EXPECT_EQ(picker.start, saveLastPos ? "/music/last.mp3" : "");
        EXPECT_EQ(picker.filter, LocalMediaFileFilter());
    }
}

}  // namespace
