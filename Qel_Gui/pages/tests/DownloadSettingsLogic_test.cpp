/*
 * Tests the model behind the download settings dialog without opening a window. A model is built
 * over a source record and the fixture's GuiSettings, Open fills its Fields, the test edits them
 * as a user would, and Ok checks and stores them. The model writes straight into the shared
 * settings, so assertions read both sides. The division rule is written as early as Open and
 * ChangeRule, while the other settings wait for a successful Ok. The last test checks the parsing
 * of the division number on its own.
 */
#include "DownloadSettingsLogic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "PagesTestSupport.h"
#include "SourceDialogLogic.h"
#include "temp_folder.h"

namespace {

using Rows = std::vector<std::string>;
using pages_testing::Source;

// Turns the stored rule values that the model offers into their row texts, in the same order, so
// an index into the result is also the row number used by ruleRow and ChangeRule. The lookup
// result is dereferenced directly, so every offered value must have a rule.
std::vector<std::string> RowTexts(const DownloadSettingsModel& model) {
    std::vector<std::string> texts;
    for (int method : model.Methods()) texts.push_back(FindDivisionRule(method)->rowText);
    return texts;
}

// Gives each test its own settings block with size, duration and silence defaults of 60, 30 and 3.
// These differ from one another, so a number on the model shows which default it came from.
class DownloadSettingsLogicTest : public pages_testing::PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        settings = std::make_unique<GuiSettings>();
        // Zeroing the whole block gives padding bytes a known value too, which the byte-wise
        // comparisons rely on, and leaves the remaining output folders as empty strings.
        std::memset(settings.get(), 0, sizeof *settings);
        settings->DefaultFileSize = 60;
        settings->DefaultFileDuration = 30;
        settings->DefaultVADValue = 3;
        settings->ConvertSpeed = 50;
        // The first output folder is a real directory, so a test that leaves the destination alone
        // gets past the folder check in Ok.
        std::strcpy(settings->OutputDirectry[0], folder.Path().c_str());
    }
    // The settings as bytes, with DivideFileMethod left out.
    std::vector<char> BytesBesideTheRule() const {
        std::vector<char> bytes(reinterpret_cast<const char*>(settings.get()),
                                reinterpret_cast<const char*>(settings.get()) + sizeof *settings);
        // Only the copy is blanked. Two snapshots with different rules then compare equal as long
        // as every other byte matches.
        std::memset(bytes.data() + offsetof(GuiSettings, DivideFileMethod), 0, sizeof settings->DivideFileMethod);
        return bytes;
    }

    corvasso::testing::TempFolder folder;
    std::unique_ptr<GuiSettings> settings;
};

// Follows an unsuitable stored rule to its replacement. Stored 3 is silence: type 3 turns it into
// 6 (stream title), type 18 into 2 (duration) and type 6 into 0 (none). A rule that the type
// offers is kept, as with type 9 and rule 1. Types 1, 2 and 5 list all five rows but hide the
// group, and there the rule falls to 0 whatever was stored.
TEST_F(DownloadSettingsLogicTest, TheStreamTypeDecidesTheRulesOfferedAndAdjustsTheStoredRule) {
    const Rows titled = {"none", "file's size", "file's duration", "stream title"};
    const Rows plain = {"none", "file's size", "file's duration"};
    const Rows all = {"none", "file's size", "file's duration", "silence detected", "stream title"};
    struct Case {
        int streamType, stored;
        Rows rows;
        bool shown;
        int adjusted;
    } cases[] = {
        {3, 3, titled, true, 6},  {9, 1, titled, true, 1},  {10, 3, titled, true, 6}, {10, 6, titled, true, 6},
        {18, 3, titled, true, 2}, {18, 6, titled, true, 6}, {6, 3, plain, true, 0},   {8, 6, plain, true, 0},
        {8, 2, plain, true, 2},   {1, 2, all, false, 0},    {5, 1, all, false, 0},    {2, 3, all, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.streamType << " rule " << c.stored);
        settings->DivideFileMethod = c.stored;
        const SourceRecord source = Source("http://h/a.mp3", c.streamType);
        DownloadSettingsModel model(&source, *settings);
        model.Open();
        EXPECT_EQ(RowTexts(model), c.rows);
        EXPECT_EQ(model.DivisionShown(), c.shown);
        // No Ok has run, so the adjusted value must already be in the settings when Open returns.
        // The unary plus promotes a small integer type to int, so a mismatch prints as a number
        // and not as a character.
        EXPECT_EQ(+settings->DivideFileMethod, c.adjusted);
    }
}

// The number shown belongs to the rule after adjustment, not to the stored one. With type 18,
// stored silence becomes duration, so the row shows 30 "mins" and not the silence default 3. Rule
// none shows no unit or comparison, and its number is 1.
TEST_F(DownloadSettingsLogicTest, TheStoredRuleShowsItsNumberUnitAndComparison) {
    struct Case {
        int streamType, stored;
        const char* row;
        unsigned number;
        // Also the expected value for numberEnabled and unitShown: the number field and its unit
        // appear and disappear together.
        bool numberShown;
        const char* unit;
        const char* comparison;
        bool comparisonShown;
    } cases[] = {
        {3, 3, "stream title", 3, false, "", "changed", true},
        {18, 3, "file's duration", 30, true, "mins", "is longer than", true},
        {6, 1, "file's size", 60, true, "MB", "is bigger than", true},
        {3, 0, "none", 1, false, "", "", false},
        {3, 7, "none", 1, false, "", "", false},  // a value without a row
        {1, 2, "none", 1, false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.streamType << " rule " << c.stored);
        settings->DivideFileMethod = c.stored;
        const SourceRecord source = Source("http://h/a.mp3", c.streamType);
        DownloadSettingsModel model(&source, *settings);
        model.Open();
        const DivisionView& view = model.View();
        // A negative row would wrap to a huge index in the cast below, so the test must stop here
        // instead of carrying on.
        ASSERT_GE(model.Fields().ruleRow, 0);
        EXPECT_EQ(RowTexts(model)[static_cast<std::size_t>(model.Fields().ruleRow)], c.row);
        EXPECT_EQ(model.Fields().number, c.number);
        EXPECT_EQ(view.numberShown, c.numberShown);
        EXPECT_EQ(view.numberEnabled, c.numberShown);
        EXPECT_EQ(view.unit, c.unit);
        EXPECT_EQ(view.unitShown, c.numberShown);
        EXPECT_EQ(view.comparison, c.comparison);
        EXPECT_EQ(view.comparisonShown, c.comparisonShown);
    }
}

// Carries the adjustment through to Ok: silence becomes stream title on opening, and Ok stores
// rule 6 with the number 3, although the view hides the number for that rule. The silence default
// keeps its value.
TEST_F(DownloadSettingsLogicTest, ShoutcastSilenceRuleOpensAsStreamTitleAndOkStoresIt) {
    settings->DivideFileMethod = 3;
    const SourceRecord source = Source("http://radio:8000/live", 3);
    DownloadSettingsModel model(&source, *settings);
    model.Open();
    // Ok refuses an empty name, so one is set here and the test does not depend on what Open
    // derives from an address without an extension.
    model.Fields().fileName = "live";
    ASSERT_EQ(model.Ok(), DownloadSettingsModel::OkOutcome::kStored);
    EXPECT_EQ(+settings->DivideFileMethod, 6);
    EXPECT_EQ(+settings->DivideUnitNum, 3);
    EXPECT_EQ(+settings->DefaultVADValue, 3);
}

TEST_F(DownloadSettingsLogicTest, ARuleChosenIsStoredAtOnceAndCancelKeepsEverythingElse) {
    settings->DivideFileMethod = 3;
    settings->AutoShutdown = 1;
    // Taken before the model exists, so the final comparison covers Open as well as the three rule
    // changes.
    const auto before = BytesBesideTheRule();
    const SourceRecord source = Source("http://h/song.mp3", 18);
    DownloadSettingsModel model(&source, *settings);
    model.Open();
    EXPECT_EQ(+settings->DivideFileMethod, 2);
    EXPECT_EQ(model.Fields().number, 30u);
    EXPECT_FALSE(model.Fields().shutdown);  // never preset
    // The argument is a row, not a stored value. For type 18 the rows are none, size, duration and
    // title, so row 3 stores 6, while rows 0 and 1 happen to equal their stored values.
    model.ChangeRule(3);                    // "stream title"
    EXPECT_EQ(+settings->DivideFileMethod, 6);
    EXPECT_FALSE(model.View().numberShown);
    model.ChangeRule(0);
    EXPECT_EQ(+settings->DivideFileMethod, 0);
    EXPECT_EQ(model.Fields().number, 1u);
    model.ChangeRule(1);
    EXPECT_EQ(+settings->DivideFileMethod, 1);
    // Each change of rule reloads the number from the default of the new rule: 1 for none, then 60
    // for size.
    EXPECT_EQ(model.Fields().number, 60u);
    // The dialog is cancelled here: only the rule has changed.
    EXPECT_EQ(BytesBesideTheRule(), before);
}

// The colon case also has an empty folder, yet the name fault is the one reported, which fixes the
// order of the checks. An empty name or folder keeps the dialog open with no message, while a bad
// name or an unusable folder shows one.
TEST_F(DownloadSettingsLogicTest, OkChecksNameThenFolderAndStoresNothingOnAFault) {
    // A regular file at this path means that no directory can be created there.
    const std::string file = folder.Write("plain-file", "x");
    struct Case {
        const char* name;
        std::string fileName, destination;
        DownloadSettingsModel::OkOutcome outcome;
        const char* message;
    } cases[] = {
        {"empty name", "", "", DownloadSettingsModel::OkOutcome::kStay, nullptr},
        {"colon", "a:b", "", DownloadSettingsModel::OkOutcome::kInvalidFileName, kInvalidFileNameMessage},
        {"empty folder", "song", "", DownloadSettingsModel::OkOutcome::kStay, nullptr},
        {"no parent", "song", folder.File("missing/deeper"), DownloadSettingsModel::OkOutcome::kBadFolder,
         kBadOutputFolderMessage},
        {"a file in the way", "song", file, DownloadSettingsModel::OkOutcome::kBadFolder, kBadOutputFolderMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.texts.clear();
        const SourceRecord source = Source("http://h/a.mp3", 18);
        DownloadSettingsModel model(&source, *settings);
        model.Open();
        // Taken after Open, so that any difference comes from Ok alone.
        const auto before = BytesBesideTheRule();
        // A stored Ok is expected to leave 0 here, so starting from 1 reveals a reset made before
        // the checks have passed.
        g_BatchMode = 1;
        model.Fields().fileName = c.fileName;
        model.Fields().destination = c.destination;
        EXPECT_EQ(model.Ok(), c.outcome);
        EXPECT_EQ(shown.texts, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(BytesBesideTheRule(), before);
        EXPECT_EQ(g_BatchMode, 1);
    }
}

// Uses starting values that differ from the expected ones, so a skipped store shows up: the speed
// goes from 50 to 100 and skip from 0 to 1. The number 700 is stored as the current unit and also
// as the new default of the chosen size rule, while the duration default stays 30.
TEST_F(DownloadSettingsLogicTest, OkStoresTheChoicesAndCreatesTheFolder) {
    settings->SkipDestIfExist = 0;
    settings->SameNameAsOrginal = 1;
    settings->DivideFileMethod = 1;
    const SourceRecord source = Source("http://h/music/track.mp3?session=7", 18);
    DownloadSettingsModel model(&source, *settings);
    model.Open();
    EXPECT_EQ(model.Fields().fileName, "track");
    // The tick is the inverse of SameNameAsOrginal: a stored 1 opens unticked, and ticking it
    // stores 0 below.
    EXPECT_FALSE(model.Fields().sourceName);
    // Only the last level of this path is missing, which Ok can create. The path with a missing
    // parent in the previous test is refused.
    const std::string created = folder.File("new");
    auto& fields = model.Fields();
    fields.fileName = "song";
    fields.destination = created;
    fields.skip = true;
    fields.shutdown = true;
    fields.sourceName = true;
    fields.number = 700;
    ASSERT_EQ(model.Ok(), DownloadSettingsModel::OkOutcome::kStored);
    EXPECT_TRUE(std::filesystem::is_directory(created));
    EXPECT_STREQ(settings->OutputDirectry[0], created.c_str());
    // The former first folder moves down one place instead of being overwritten.
    EXPECT_STREQ(settings->OutputDirectry[1], folder.Path().c_str());
    EXPECT_STREQ(settings->OutputFileName, "song.mp3");
    EXPECT_EQ(settings->OutputSameOrignal, 1);
    EXPECT_EQ(g_BatchMode, 0);
    EXPECT_EQ(settings->ConvertSpeed, 100u);
    EXPECT_EQ(+settings->SkipDestIfExist, 1);
    EXPECT_EQ(settings->SameNameAsOrginal, 0);
    EXPECT_EQ(settings->AutoShutdown, 1);
    EXPECT_EQ(+settings->DivideUnitNum, 700);
    EXPECT_EQ(+settings->DivideFileMethod, 1);
    EXPECT_EQ(+settings->DefaultFileSize, 700);
    EXPECT_EQ(+settings->DefaultFileDuration, 30);
}

// The query is cut off before the extension is looked for, and the last dot counts: "live.set.wma"
// gives ".wma". An address without an extension, or an empty one, leaves the typed name as it is.
TEST_F(DownloadSettingsLogicTest, TheOutputNameTakesTheSourceExtensionWhenThereIsOne) {
    struct Case {
        const char* source;
        const char* output;
    } cases[] = {
        {"http://h/track.mp3?x=1", "song.mp3"},
        {"http://h/clip", "song"},
        {"/music/live.set.wma", "song.wma"},
        {"", "song"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const SourceRecord source = Source(c.source, 18);
        DownloadSettingsModel model(&source, *settings);
        model.Open();
        model.Fields().fileName = "song";
        ASSERT_EQ(model.Ok(), DownloadSettingsModel::OkOutcome::kStored);
        EXPECT_STREQ(settings->OutputFileName, c.output);
    }
}

// A null source is valid input. The stored duration rule is replaced by none with the number 1,
// and the typed name gets no extension, as there is no source to take one from.
TEST_F(DownloadSettingsLogicTest, WithoutASourceTheDialogOffersNoDivisionAndStoresRuleNone) {
    settings->DivideFileMethod = 2;
    DownloadSettingsModel model(nullptr, *settings);
    model.Open();
    EXPECT_EQ(model.StreamType(), kNoSourceStreamType);
    EXPECT_FALSE(model.DivisionShown());
    EXPECT_EQ(model.Fields().fileName, "");
    model.Fields().fileName = "name";
    ASSERT_EQ(model.Ok(), DownloadSettingsModel::OkOutcome::kStored);
    EXPECT_EQ(+settings->DivideFileMethod, 0);
    EXPECT_EQ(+settings->DivideUnitNum, 1);
    EXPECT_STREQ(settings->OutputFileName, "name");
}

TEST_F(DownloadSettingsLogicTest, ANewFolderBecomesTheFirstOfFiveAndTheSixthIsDropped) {
    const Rows stored = {"/o/1", "/o/2", "/o/3", "/o/4", "/o/5"};
    // Overwrites the temporary folder that the fixture put first, so the list starts with known
    // names only.
    for (std::size_t i = 0; i < 5; ++i) std::strcpy(settings->OutputDirectry[i], stored[i].c_str());
    const SourceRecord source = Source("http://h/a.mp3", 18);
    DownloadSettingsModel model(&source, *settings);
    model.Open();
    EXPECT_EQ(model.Fields().destinations, stored);
    EXPECT_EQ(model.Fields().destination, "/o/1");
    // Moves row 2 to the front and shifts the rows above it down, keeping the other entries in
    // order.
    model.PickDestination(2);
    EXPECT_EQ(model.Fields().destinations, (Rows{"/o/3", "/o/1", "/o/2", "/o/4", "/o/5"}));
    EXPECT_EQ(model.Fields().destination, "/o/3");
    // Ok needs a usable folder, which the made-up paths are not. Storing it pushes "/o/5", now the
    // last of the five, off the end.
    model.Fields().destination = folder.Path();
    ASSERT_EQ(model.Ok(), DownloadSettingsModel::OkOutcome::kStored);
    Rows after;
    for (const auto& field : settings->OutputDirectry) after.emplace_back(field);
    EXPECT_EQ(after, (Rows{folder.Path(), "/o/3", "/o/1", "/o/2", "/o/4"}));
}

// The chosen folder is already second in the list, so it moves to the front and is not listed
// twice. Empty slots are left out of the destinations.
TEST_F(DownloadSettingsLogicTest, BrowseStartsInTheFirstFolderAndPutsTheChoiceFirst) {
    std::strcpy(settings->OutputDirectry[1], "/o/2");
    const SourceRecord source = Source("http://h/a.mp3", 18);
    DownloadSettingsModel model(&source, *settings);
    model.Open();
    EXPECT_EQ(model.BrowseStart(), folder.Path());
    model.UseChosenFolder("/o/2");
    EXPECT_EQ(model.Fields().destinations, (Rows{"/o/2", folder.Path()}));
    EXPECT_EQ(model.Fields().destination, "/o/2");

    // With all folders blank, a fresh model has no first folder to start from and falls back to
    // the current directory of the process.
    std::memset(settings->OutputDirectry, 0, sizeof settings->OutputDirectry);
    DownloadSettingsModel empty(&source, *settings);
    empty.Open();
    EXPECT_EQ(empty.BrowseStart(), std::filesystem::current_path().string());
}

// The test sets the tick before each call because SourceNameClicked acts on its current state: off
// keeps the typed name, on replaces it with the one from the address.
TEST_F(DownloadSettingsLogicTest, TurningTheSourceNameOnRestoresTheSourceName) {
    const SourceRecord source = Source("http://h/track.mp3", 18);
    DownloadSettingsModel model(&source, *settings);
    model.Open();
    model.Fields().fileName = "mine";
    model.Fields().sourceName = false;
    model.SourceNameClicked();
    EXPECT_EQ(model.Fields().fileName, "mine");
    model.Fields().sourceName = true;
    model.SourceNameClicked();
    EXPECT_EQ(model.Fields().fileName, "track");
}

// Outer blanks are ignored, but an inner blank or a minus sign makes the text not a number. The
// twenty-digit value does not fit in 64 bits and must still be reported as out of range, not
// wrapped into a valid number.
TEST_F(DownloadSettingsLogicTest, TheDivisionNumberIsOneTo10240) {
    const std::string notANumber = "Please enter a positive integer.";
    const std::string outOfRange = "Please enter an integer between 1 and 10240.";
    struct Case {
        const char* text;
        std::string fault;
        unsigned number;
    } cases[] = {
        {"1", "", 1},           {"10240", "", 10240},      {" 42 ", "", 42},
        {"0", outOfRange, 0},   {"10241", outOfRange, 0},  {"99999999999999999999", outOfRange, 0},
        {"", notANumber, 0},    {"abc", notANumber, 0},    {"-5", notANumber, 0},
        {"4 2", notANumber, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset for each case, so a number left from the case before cannot hide a missing result.
        // Faulty text must leave 0 here.
        unsigned number = 0;
        EXPECT_EQ(CheckDivisionNumberText(c.text, &number), c.fault);
        EXPECT_EQ(number, c.number);
    }
}

}  // namespace
