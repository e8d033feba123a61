/*
 * Operates the Convert dialog through its real controls and checks three results: the state of the
 * controls, the global settings and clip tags written by OK, and the messages given to the poster.
 * The fixture supplies a temporary output folder and one source, whose extension is later joined
 * to the typed file name.
 */
#include "ConvertDlg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GuiMessages.h"
#include "WxDialogTestSupport.h"
#include "temp_folder.h"

namespace {

using pages_testing::Message;

class ConvertDlgTest : public pages_testing::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::strcpy(g_GuiSettings.OutputDirectry[0], folder.Path().c_str());
        g_GuiSettings.Mp3Freq = 7;
        // The record is plain data, so clearing it leaves no random bytes in the fields that are
        // not set below.
        std::memset(&source, 0, sizeof source);
        std::strcpy(source.Text, "http://a/b/song.wma");
        source.StreamType = 1;
    }
    static bool Enabled(wxWindow& dialog, int id) { return dialog.FindWindow(id)->IsEnabled(); }
    corvasso::testing::TempFolder folder;
    ClipInfoBlock clip;
    SourceRecord source;
};

TEST_F(ConvertDlgTest, PresetCdLocksTheEncoderAndOkStartsABatchForThreeSources) {
    CConvertDlg dialog(frame, clip, 3, &source, &poster);
    Choose(Control<wxChoice>(dialog, EncoderControls::kIdPreset), 15);
    EXPECT_EQ(Control<wxChoice>(dialog, EncoderControls::kIdChannels)->GetStringSelection(), "Stereo");
    EXPECT_EQ(Control<wxChoice>(dialog, EncoderControls::kIdBitrate)->GetStringSelection(), "192");
    EXPECT_TRUE(Control<wxRadioButton>(dialog, EncoderControls::kIdConstant)->GetValue());
    for (int id : {EncoderControls::kIdChannels, EncoderControls::kIdBitrate, EncoderControls::kIdConstant,
                   EncoderControls::kIdQuality})
        EXPECT_FALSE(Enabled(dialog, id)) << id;

    // The frequency is still open to change under the preset. The new list has 13 rows instead of
    // 17 and no longer reaches 192.
    Choose(Control<wxChoice>(dialog, EncoderControls::kIdFrequency), 3);  // 16000 Hz
    EXPECT_EQ(Control<wxChoice>(dialog, EncoderControls::kIdBitrate)->GetCount(), 13u);

    Check(Control<wxCheckBox>(dialog, CConvertDlg::kIdClipInfo), true);
    EXPECT_TRUE(Enabled(dialog, CConvertDlg::kIdTitle));
    Control<wxTextCtrl>(dialog, CConvertDlg::kIdTitle)->ChangeValue("My title");
    Control<wxTextCtrl>(dialog, CConvertDlg::kIdFileName)->ChangeValue("my");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_STREQ(g_GuiSettings.OutputFileName, "my.wma");
    EXPECT_STREQ(clip.tags.Title, "My title");
    // The unary plus hands the check a temporary int instead of a reference to the settings field.
    EXPECT_EQ(+g_GuiSettings.Mp3PresetQuality, 15);
    EXPECT_EQ(+g_GuiSettings.Mp3Freq, 3);
    // The order counts: the ripping view is asked for before the transcoding starts. The 1 in both
    // goes with more than one source.
    const std::vector<Message> start = {{true, UM_SHOW_RIPPING, 1, 0}, {false, UM_START_TRANSCODING, 1, 0}};
    EXPECT_EQ(poster.messages, start);
}

TEST_F(ConvertDlgTest, ADestinationThatCannotBeCreatedKeepsTheDialogOpen) {
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user has.
    const std::string blocked = folder.Path() + "/file";
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    CConvertDlg dialog(frame, clip, 1, &source, &poster);
    Control<wxComboBox>(dialog, CConvertDlg::kIdDestination)->ChangeValue(blocked + "/out");
    Click(dialog, wxID_OK);
    EXPECT_NE(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(shown.texts, std::vector<std::string>{kBadOutputFolderMessage});
    EXPECT_TRUE(poster.messages.empty());
}

}  // namespace
