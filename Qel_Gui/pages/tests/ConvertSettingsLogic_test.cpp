/*
 * Tests the models behind the Convert and Batch dialogs without any window. A model is opened from
 * g_GuiSettings, its fields are changed as a user would change them, and Store or Ok writes them
 * back, so Open has to come before any edit. The division rule is the exception: opening a model
 * or choosing a rule can already rewrite DivideFileMethod. Refusals are told apart by the outcome
 * that Ok returns and by the message texts the fixture collects.
 */
#include "ConvertSettingsLogic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "PagesTestSupport.h"
#include "temp_folder.h"

namespace {

using pages_testing::PagesTest;
using pages_testing::Source;

// ---- the encoder controls ----

TEST(BitrateRows, FollowTheSampleRate) {
    struct Case {
        int frequencyRow;
        std::size_t rows;
        const char* last;
    };
    // 16000 Hz and "[as source]" get the short list, 32000 Hz and above all of it.
    for (const Case c : {Case{3, 13, "160"}, Case{9, 13, "160"}, Case{6, 17, "320"}, Case{7, 17, "320"}}) {
        const std::vector<std::string> rows = BitrateRows(c.frequencyRow);
        EXPECT_EQ(rows.size(), c.rows) << c.frequencyRow;
        EXPECT_EQ(rows.front(), "8");
        EXPECT_EQ(rows.back(), c.last);
    }
}

class EncoderModelTest : public PagesTest {};

// A preset picks a row, and the row is then limited by the list for the current sample rate. CD
// asks for 192, which is row 13 at 44100 Hz; as source the list has 13 rows, so the last one, row
// 12, is taken.
TEST_F(EncoderModelTest, PresetsSetChannelsBitrateAndModeAndLockTheirControls) {
    struct Case {
        int preset, frequencyRow;
        int channelRow, bitrateRow, mode;
        bool bitrateEnabled;
    };
    const Case cases[] = {
        {15, 7, 0, 13, 0, false},  // CD at 44100: Stereo, 192, constant
        {15, 9, 0, 12, 0, false},  // CD as source: 160, the last of the short list
        {7, 7, 1, 1, 0, false},    // Phone: Mono, 16
        {12, 7, 2, 10, 0, false},  // Radio: Joint Stereo, 112
        {21, 7, 2, 16, 0, true},   // Alt Preset Isane: 320, the bit rate stays free
        {5, 7, 2, 4, 2, false},    // R3Mix: variable, bit rate untouched
        {23, 7, 2, 4, 1, true},    // Alt Preset ABR: average
    };
    for (const Case& c : cases) {
        // No case with a fixed bit rate ends on row 4, so a 4 afterwards shows that the preset
        // left the rate alone.
        g_GuiSettings.Mp3Bitrates = 4;
        g_GuiSettings.Mp3Freq = c.frequencyRow;
        EncoderModel model;
        model.Open(g_GuiSettings);
        model.ChangePreset(c.preset);
        const EncoderFields& f = model.Fields();
        EXPECT_EQ(f.channelRow, c.channelRow) << c.preset;
        EXPECT_EQ(f.bitrateRow, c.bitrateRow) << c.preset;
        // Comparing the text as well shows that the model's own list matches the sample rate and
        // that the row lies inside it.
        EXPECT_EQ(model.Bitrates()[static_cast<std::size_t>(f.bitrateRow)], BitrateRows(c.frequencyRow)[c.bitrateRow]);
        EXPECT_EQ(f.bitrateMode, c.mode) << c.preset;
        EXPECT_EQ(f.bitrateEnabled, c.bitrateEnabled) << c.preset;
        // These three stay locked for each preset in the table, even where the bit rate is free.
        EXPECT_FALSE(f.radiosEnabled) << c.preset;
        EXPECT_FALSE(f.channelsEnabled) << c.preset;
        EXPECT_FALSE(f.qualityEnabled) << c.preset;
    }
}

// Values out of range move to the nearest limit: mode 7 becomes 2, channel -2 becomes 0 and
// quality 500 becomes 100. With this preset the mode decides which control is open: quality in
// mode 2, bit rate in mode 0.
TEST_F(EncoderModelTest, OpeningClampsTheSettingsAndStoreWritesThemBack) {
    g_GuiSettings.Mp3BitrateMode = 7;
    g_GuiSettings.Mp3ChannelMode = -2;
    g_GuiSettings.Mp3PresetQuality = 2;
    g_GuiSettings.Mp3Quality = 500;
    g_GuiSettings.Mp3Freq = 3;
    g_GuiSettings.Mp3Bitrates = 16;  // beyond the short list: its last row
    g_GuiSettings.Mp3Private = 1;
    g_GuiSettings.WmaEncode = 1;
    EncoderModel model;
    model.Open(g_GuiSettings);
    const EncoderFields& f = model.Fields();
    EXPECT_EQ(f.bitrateMode, 2);
    EXPECT_FALSE(f.bitrateEnabled);
    EXPECT_TRUE(f.qualityEnabled);
    EXPECT_EQ(f.channelRow, 0);
    EXPECT_EQ(f.quality, 100);
    EXPECT_EQ(f.bitrateRow, 12);
    model.ChangeBitrateMode(0);
    EXPECT_TRUE(model.Fields().bitrateEnabled);
    EXPECT_FALSE(model.Fields().qualityEnabled);
    // The limit of row 12 applied only to the short list. The model still remembers 16, so the
    // longer list shows it again and Store writes 16, not 12.
    model.ChangeFrequency(8);  // 48000: the whole list, the stored rate again
    EXPECT_EQ(model.Bitrates().size(), 17u);
    EXPECT_EQ(model.Fields().bitrateRow, 16);
    model.Store(g_GuiSettings);
    // Store selects MP3 and switches WMA off, although the model was opened with WmaEncode set.
    EXPECT_EQ(+g_GuiSettings.Mp3Encode, 1);
    EXPECT_EQ(+g_GuiSettings.WmaEncode, 0);
    EXPECT_EQ(+g_GuiSettings.Mp3Bitrates, 16);
    EXPECT_EQ(+g_GuiSettings.Mp3Freq, 8);
    EXPECT_EQ(+g_GuiSettings.Mp3BitrateMode, 0);
    EXPECT_EQ(+g_GuiSettings.Mp3Private, 1);
}

// ---- the Convert dialog ----

class ConvertModelTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        std::strcpy(g_GuiSettings.OutputDirectry[0], folder.Path().c_str());
        // Each rule has a different default, so a number that turns up in a test can be traced to
        // its rule.
        g_GuiSettings.DefaultFileSize = 60;
        g_GuiSettings.DefaultFileDuration = 30;
        g_GuiSettings.DefaultVADValue = 3;
        g_GuiSettings.DefaultSkipmsValue = -200;
    }
    corvasso::testing::TempFolder folder;
    ClipInfoBlock clip;
};

TEST_F(ConvertModelTest, TheStoredRuleAtOpening) {
    struct Case {
        int streamType, method;
        int row;
        bool numberShown, offsetShown;
        const char *unit, *createLabel, *whenLabel;
        int methodAfter;
    };
    // Method 6 depends on the stream type. Type 3 has a fifth row for it, row 4, with an offset
    // instead of a number. Type 1 lacks that row, so row 0 is chosen, yet the stored 6 and the
    // word "changed" remain. Type 5 falls back to row 2 and the stored method becomes 2.
    const Case cases[] = {
        {1, 1, 1, true, false, "MB", "Create a new file", "when", 1},
        {1, 2, 2, true, false, "mins", "Create a new file", "when", 2},
        {1, 3, 3, true, false, "sec", "Create a new file", "when", 3},
        {3, 6, 4, false, true, "", "Create a new file, after", "changed", 6},
        {1, 6, 0, false, false, "", "Create a new file", "changed", 6},
        {5, 6, 2, true, false, "mins", "Create a new file", "when", 2},  // turned into file's duration
        {1, 4, 0, false, false, "", "Create a new file", "when", 4},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because opening the model may rewrite it.
        g_GuiSettings.DivideFileMethod = c.method;
        const SourceRecord source = Source("http://h/a.mp3", c.streamType);
        ConvertModel model(g_GuiSettings, clip, 1, &source);
        model.Open();
        const RuleView& view = model.Rule();
        EXPECT_EQ(view.row, c.row) << c.method << "/" << c.streamType;
        EXPECT_EQ(view.numberShown, c.numberShown) << c.method;
        EXPECT_EQ(view.offsetShown, c.offsetShown) << c.method;
        EXPECT_EQ(view.unit, c.unit) << c.method;
        EXPECT_EQ(view.createLabel, c.createLabel) << c.method;
        EXPECT_EQ(view.whenLabel, c.whenLabel) << c.method;
        EXPECT_EQ(+g_GuiSettings.DivideFileMethod, c.methodAfter) << c.method;
        // The row list follows the stream type alone; the stored method has no influence on its
        // length.
        EXPECT_EQ(model.RuleRows().size(), c.streamType == 3 ? 5u : 4u);
    }
}

TEST_F(ConvertModelTest, OkStoresTheNameWithTheSourcesExtensionAndTheTags) {
    const SourceRecord source = Source("http://a/b/song.wma");
    ConvertModel model(g_GuiSettings, clip, 1, &source);
    model.Open();
    // The name offered is the last part of the URL without its extension. Ok adds the source's
    // extension to whatever name is there, so "my" is stored as "my.wma".
    EXPECT_EQ(model.Fields().fileName, "song");
    model.Fields().fileName = "my";
    model.Fields().clipInfo = true;
    model.Fields().title = "T";
    model.Fields().year = "1999";
    // The rule is chosen before the number is entered, so 42 is the last value written, whatever
    // number the choice itself brings in.
    model.ChangeRule(1);
    model.Rule().number = 42;
    ASSERT_EQ(model.Ok(), ConvertModel::OkOutcome::kStored);
    EXPECT_STREQ(g_GuiSettings.OutputFileName, "my.wma");
    EXPECT_STREQ(clip.tags.Title, "T");
    EXPECT_STREQ(clip.tags.Year, "1999");
    EXPECT_EQ(+g_GuiSettings.ClipInfo, 1);
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 1);
    // The number is stored twice: as the default of the size rule, for the next opening, and as
    // the number in force for this job.
    EXPECT_EQ(+g_GuiSettings.DefaultFileSize, 42);
    EXPECT_EQ(+g_GuiSettings.DivideUnitNum, 42);
    // The fixture starts with 1, so Ok itself has cleared the batch mode.
    EXPECT_EQ(g_BatchMode, 0);
    EXPECT_EQ(+g_GuiSettings.SameNameAsOrginal, 0);  // "Save with the orginal file name" was checked
    // The start kind follows the number of sources: 0 for one here, 1 for three in the next test.
    EXPECT_EQ(model.StartKind(), 0u);
}

TEST_F(ConvertModelTest, OkRefusals) {
    const SourceRecord source = Source("/in/a.mp3");
    struct Case {
        std::string fileName, destination;
        ConvertModel::OkOutcome outcome;
        const char* message;
    };
    const std::string blocked = folder.Path() + "/file";
    // The empty file blocks the last case: no folder can be created beneath a plain file.
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // An empty name or an empty destination is refused without a message, but they differ in
    // outcome: only the name asks for the focus. A name with a colon and a folder that cannot be
    // created each bring their own text.
    const Case cases[] = {
        {"", folder.Path(), ConvertModel::OkOutcome::kFocusFileName, nullptr},
        {"a:b", folder.Path(), ConvertModel::OkOutcome::kFocusFileName, kBadFileNameMessage},
        {"a", "", ConvertModel::OkOutcome::kStay, nullptr},
        {"a", blocked + "/sub", ConvertModel::OkOutcome::kBadFolder, kBadOutputFolderMessage},
    };
    for (const Case& c : cases) {
        // The texts add up over the cases, so they are cleared before each one.
        shown.texts.clear();
        ConvertModel model(g_GuiSettings, clip, 3, &source);
        model.Open();
        model.Fields().fileName = c.fileName;
        model.Fields().destination = c.destination;
        EXPECT_EQ(model.Ok(), c.outcome) << c.fileName << " " << c.destination;
        EXPECT_EQ(shown.texts, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(model.StartKind(), 1u);
    }
}

// ---- the Batch dialog ----

class BatchConvertModelTest : public PagesTest {
protected:
    corvasso::testing::TempFolder folder;
};

TEST_F(BatchConvertModelTest, OkStoresFoldersWithoutTheirTrailingSeparatorAndOnlyTheTwoFilters) {
    // These filters are switched on first, so that the zeros below prove Ok cleared them.
    g_GuiSettings.WAVInputFilter = g_GuiSettings.MP3InputFilter = g_GuiSettings.FLACInputFilter = 1;
    std::strcpy(g_GuiSettings.InputDirectry[1], "/old");
    BatchConvertModel model(g_GuiSettings);
    model.Open();
    // The text ends in one backslash and the output in a slash: both count as trailing separators
    // and are cut off.
    model.Fields().input = "/music/in\\";
    model.Fields().output = folder.Path() + "/";
    model.Fields().subFolders = true;
    ASSERT_EQ(model.Ok(), BatchConvertModel::OkOutcome::kStored);
    EXPECT_STREQ(g_GuiSettings.InputDirectry[0], "/music/in");
    // The new input folder goes into slot 0 and leaves the older entry in slot 1 alone.
    EXPECT_STREQ(g_GuiSettings.InputDirectry[1], "/old");
    EXPECT_EQ(std::string(g_GuiSettings.OutputDirectry[0]), folder.Path());
    EXPECT_EQ(+g_GuiSettings.RMInputFilter, 1);
    EXPECT_EQ(+g_GuiSettings.PlaylistInputFilter, 1);
    for (int filter : {g_GuiSettings.WAVInputFilter, g_GuiSettings.MP3InputFilter, g_GuiSettings.WMAInputFilter,
                       g_GuiSettings.CDInputFilter, g_GuiSettings.OGGInputFilter, g_GuiSettings.FLACInputFilter})
        EXPECT_EQ(filter, 0);
    EXPECT_EQ(+g_GuiSettings.InputSubDirIncluded, 1);
    EXPECT_EQ(+g_GuiSettings.OutputSameOrignal, 1);
    EXPECT_EQ(g_BatchMode, 1);
}

TEST_F(BatchConvertModelTest, RuleRows) {
    g_GuiSettings.DefaultFileDuration = 30;
    struct Case {
        int row;
        int method;
        bool enabled;
        const char* unit;
        unsigned number;
    };
    // Row 2 takes its 30 from the default duration. Rows 4 and 0 both mean no division here:
    // method 0, with the number disabled and held at 1.
    for (const Case c : {Case{2, 2, true, "mins", 30}, Case{4, 0, false, "", 1}, Case{0, 0, false, "", 1}}) {
        // No case ends on method 3, so the value read after ChangeRule is one that ChangeRule
        // wrote, before Ok is called.
        g_GuiSettings.DivideFileMethod = 3;
        BatchConvertModel model(g_GuiSettings);
        model.Open();
        model.ChangeRule(c.row);
        EXPECT_EQ(+g_GuiSettings.DivideFileMethod, c.method) << c.row;
        EXPECT_EQ(model.Rule().numberEnabled, c.enabled) << c.row;
        EXPECT_EQ(model.Rule().unit, c.unit) << c.row;
        EXPECT_EQ(model.Rule().number, c.number) << c.row;
        // Ok stores nothing while a folder is empty, so both are filled in to reach the second
        // check of the method.
        model.Fields().input = "/in";
        model.Fields().output = folder.Path();
        ASSERT_EQ(model.Ok(), BatchConvertModel::OkOutcome::kStored);
        EXPECT_EQ(+g_GuiSettings.DivideFileMethod, c.method) << c.row;
    }
}

TEST_F(BatchConvertModelTest, EmptyFoldersKeepTheDialogOpenSilently) {
    BatchConvertModel model(g_GuiSettings);
    model.Open();
    model.Fields().output = folder.Path();
    EXPECT_EQ(model.Ok(), BatchConvertModel::OkOutcome::kStay);
    EXPECT_TRUE(shown.texts.empty());
    EXPECT_EQ(g_BatchMode, 1);  // the fixture's value: nothing stored
    // Storing the encoder settings sets this to 1, so the 0 shows that Ok stopped before that.
    EXPECT_EQ(+g_GuiSettings.Mp3Encode, 0);
}

// An empty result means the text passed. Both limits are included, so 5000 passes and 5001 does
// not. Blanks around the number are accepted, but not a letter after it.
TEST(OffsetText, Limits) {
    const std::pair<const char*, bool> cases[] = {{"-5000", true}, {"5000", true}, {" 0 ", true},
                                                  {"5001", false}, {"-5001", false}, {"", false}, {"1x", false}};
    for (auto [text, passes] : cases) EXPECT_EQ(CheckOffsetText(text, nullptr).empty(), passes) << text;
}

}  // namespace
