/*
 * Walks selections built from plain paths and checks how the last chosen path is kept in its
 * global buffer, without showing a dialog.
 */
#include "FileDialogLogic.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FileDialogLogicTest, AWalkYieldsEveryPathOfALargeSelection) {
    std::vector<std::string> paths;
    for (int i = 0; i < 500; ++i)
        paths.push_back("/home/user/Music/recordings/" + std::string(120, 'n') + "_" + std::to_string(i) + ".wma");
    const FileSelection selection = SelectionFromPaths(paths);
    ASSERT_EQ(selection.GetCount(), 500u);
    std::vector<std::string> walked;
    // The call moves the position on; 0 is both the end mark and the start position of an empty
    // selection.
    for (SelectionPosition pos = selection.GetStartPosition(); pos != 0;) walked.push_back(selection.GetNextPathName(pos));
    EXPECT_EQ(walked, paths);

    const FileSelection empty;
    EXPECT_EQ(empty.GetStartPosition(), 0u);
    SelectionPosition end = 0;
    EXPECT_EQ(empty.GetNextPathName(end), "");
    EXPECT_EQ(JoinFolderAndName("/", "a"), "/a");
    // Position 1 names the first path; the heap object only supplies something the call can
    // modify.
    EXPECT_EQ(SelectionFromPaths({"/a"}).GetNextPathName(*std::make_unique<SelectionPosition>(1)), "/a");
}

TEST(FileDialogLogicTest, TheLastChosenPathIsKeptWholeOrCutAtACharacter) {
    SetLastChosenPath("/home/user/a.mp3");
    EXPECT_STREQ(g_LastChosenPath, "/home/user/a.mp3");
    // The 1 + 8701 single bytes stay and both bytes of the last character go, so the text does not
    // end in half a character.
    const std::string longPath = "/" + std::string(8701, 'x') + "\xC3\xA9";  // 8704 bytes
    SetLastChosenPath(longPath);
    EXPECT_EQ(std::strlen(g_LastChosenPath), 8702u) << "the two-byte character does not fit and is left out";
}

}  // namespace
