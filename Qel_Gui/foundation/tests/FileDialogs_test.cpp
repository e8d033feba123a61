/*
 * Runs the file and folder dialogs modally without a user and checks what they return and leave in
 * the global path buffers. DoModal blocks the test, so a timer ends each dialog from inside its
 * event loop and can put a path into it first.
 */
#include "FileDialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "GuiSettings.h"
#include "WxTestSupport.h"

namespace {

// Ends the dialog with `code` once it runs modally (checked every 100 ms).
class Closer {
public:
    // Has to exist before DoModal is called. The handler keeps a reference to the dialog, so the
    // dialog must outlive the Closer; the tests declare it first and it is thus destroyed last.
    Closer(wxDialog& dialog, int code, std::function<void()> before = {}) {
        timer_.Bind(wxEVT_TIMER, [&dialog, code, before](wxTimerEvent&) {
            // A tick may come before the modal loop has started; it is passed over and the
            // repeating timer tries again.
            if (!dialog.IsModal()) return;
            if (before) before();
            dialog.EndModal(code);
        });
        timer_.Start(100);
    }
    ~Closer() { timer_.Stop(); }

private:
    wxTimer timer_;
};

TEST(FileDialogsTest, CancellingTheFileDialogKeepsTheLastChosenPath) {
    WindowFixture window;
    SetLastChosenPath("/previous/choice.mp3");
    std::strcpy(g_GuiSettings.LoadDir, "/previous");
    CFECFileDialog dialog(true, "", "", kOfnAllowMultiSelect | kOfnExplorer | kOfnNoChangeDir,
                          "Media|*.mp3;*.wma|All Files|*.*||", window.frame);
    EXPECT_TRUE(dialog.HasFlag(wxFD_MULTIPLE));
    EXPECT_EQ(dialog.GetWildcard(), "Media|*.mp3;*.wma|All Files|*.*");
    const Closer closer(dialog, wxID_CANCEL);
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    EXPECT_STREQ(g_LastChosenPath, "/previous/choice.mp3");
    EXPECT_STREQ(g_GuiSettings.LoadDir, "/previous");
    EXPECT_EQ(dialog.GetStartPosition(), 0u);
}

TEST(FileDialogsTest, AChosenFileIsKeptAsTheLastPathAndInLoadDir) {
    WindowFixture window;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "corvasso-filedialog-test";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "a.mp3").string();
    std::ofstream(file) << "x";
    CFECFileDialog dialog(true, "", folder.string(), kOfnExplorer, "", window.frame);
    // The path is set just ahead of EndModal, while the dialog is still up, as if it had been
    // picked there.
    const Closer closer(dialog, wxID_OK, [&] { dialog.SetPath(wxString::FromUTF8(file)); });
    ASSERT_EQ(dialog.DoModal(), kIdOk);
    // Not every native file chooser accepts a path set by the program; then there is nothing to
    // compare.
    if (dialog.GetPathName().empty()) GTEST_SKIP() << "the file chooser took no path";
    EXPECT_EQ(dialog.GetPathName(), file);
    EXPECT_STREQ(g_LastChosenPath, file.c_str());
    // LoadDir receives the full file path, not just its folder.
    EXPECT_STREQ(g_GuiSettings.LoadDir, file.c_str());
    SelectionPosition pos = dialog.GetStartPosition();
    EXPECT_EQ(dialog.GetNextPathName(pos), file);
    EXPECT_EQ(pos, 0u);
    std::filesystem::remove_all(folder);
}

TEST(FileDialogsTest, TheFolderDialogReturnsMinusOneWhenCancelled) {
    WindowFixture window;
    CFolderDialog dialog("Choose the output folder", "/no/such/folder", window.frame, 1 /* BIF_RETURNONLYFSDIRS */);
    const Closer closer(dialog, wxID_CANCEL);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.GetPathName(), "");
}

TEST(FileDialogsTest, FiltersBecomeWildcards) {
    // The closing "||" is taken off, since a wx wildcard has no end mark; an empty filter falls
    // back to the default wildcard.
    EXPECT_EQ(WildcardFromFilter("Skin Packages|*.sks;*.zip|All Files|*.*||"), "Skin Packages|*.sks;*.zip|All Files|*.*");
    EXPECT_EQ(WildcardFromFilter(""), wxString(wxFileSelectorDefaultWildcardStr));
}

}  // namespace
