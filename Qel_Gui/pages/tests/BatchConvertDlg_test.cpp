/*
 * Drives the batch conversion dialog through one full pass without a person at the screen:
 * settings are filled in, a folder is browsed for, a naming rule is chosen and OK is pressed. A
 * fake picker answers the folder question and records what it was asked, while the fixture's
 * poster collects the messages. The checks then cover the controls, the saved settings and the
 * posted messages.
 */
#include "BatchConvertDlg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GuiMessages.h"
#include "WxDialogTestSupport.h"
#include "temp_folder.h"

namespace {

using pages_testing::Message;

struct FakeFolderPicker final : FolderPicker {
    bool PickFolder(const std::string& t, const std::string& s, std::string* folder) override {
        title = t;
        start = s;
        *folder = chosen;
        // An empty chosen folder stands for a cancelled picker.
        return !chosen.empty();
    }
    std::string chosen, title, start;
};

class BatchConvertDlgTest : public pages_testing::DialogTest {
protected:
    corvasso::testing::TempFolder folder;
};

TEST_F(BatchConvertDlgTest, BrowseStreamTitleAndOkAskForARescanAndABatch) {
    // The settings are filled before the dialog is built, so that it opens with them.
    std::strcpy(g_GuiSettings.InputDirectry[0], "/music/a");
    std::strcpy(g_GuiSettings.OutputDirectry[0], folder.Path().c_str());
    g_GuiSettings.Mp3Freq = 9;
    CBatchConvertDlg dialog(frame, &poster);
    EXPECT_EQ(Control<wxChoice>(dialog, EncoderControls::kIdBitrate)->GetCount(), 13u);

    FakeFolderPicker picker;
    picker.chosen = "/music/b\\";
    dialog.SetFolderPicker(&picker);
    Click(dialog, CBatchConvertDlg::kIdInputBrowse);
    EXPECT_EQ(picker.title, kChooseInputFolderTitle);
    EXPECT_EQ(picker.start, "/music/a");
    // The picked folder goes above the old one, still with its trailing backslash; after OK the
    // stored setting no longer has it.
    EXPECT_EQ(ComboRows(Control<wxComboBox>(dialog, CBatchConvertDlg::kIdInput)),
              (std::vector<std::string>{"/music/b\\", "/music/a"}));

    Choose(Control<wxChoice>(dialog, CBatchConvertDlg::kIdRule), 4);  // stream title
    EXPECT_FALSE(dialog.FindWindow(CBatchConvertDlg::kIdNumber)->IsEnabled());
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_STREQ(g_GuiSettings.InputDirectry[0], "/music/b");
    EXPECT_STREQ(g_GuiSettings.InputDirectry[1], "/music/a");
    // The unary plus yields a temporary value, so EXPECT_EQ does not bind a reference to the field
    // itself.
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 0);
    const std::vector<Message> start = {
        {true, UM_RESCAN_INPUT_FOLDER, 0, 0}, {true, UM_SHOW_RIPPING, 1, 0}, {false, UM_START_TRANSCODING, 1, 0}};
    // Comparing whole vectors also fixes the order and rules out extra messages.
    EXPECT_EQ(poster.messages, start);
}

}  // namespace
