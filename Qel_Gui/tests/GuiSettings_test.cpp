/*
 * Drives the load, save and command-line rules of the one global settings record against a
 * registry-like store kept in files under a test home. Most tests run the same cycle: store values
 * through short-lived keys, call Load(), change fields, save, then look at the stored values, the
 * raw file or the record after another load. The password takes its own path: the save hands it to
 * a secret store and leaves a reference in the file, which the next load resolves. The GuiTest
 * base supplies home, secrets and messages; the fixture at the end swaps in a real keyring.
 */
#include "GuiSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "CommandLineParser.h"
#include "GuiHelpers.h"
#include "RegistryKey.h"
#include "gui_test_support.h"
#include "private_keyring.h"
#include "secret_store.h"

using corvasso::testing::TempFolder;
using gui_testing::GuiTest;

namespace {

// Encoder values have a section of their own, so a test must pair each name with the right path:
// DivideFileMethod is under Encode, while ConvertSpeed is under UI.
constexpr const char* kUi = "Software\\Veltrane\\Corvasso\\UI";
constexpr const char* kEncode = "Software\\Veltrane\\Corvasso\\Encode";

// The default output folder hangs off the working directory, so the expected text is worked out at
// run time. A failing getcwd gives an empty string, since a std::string can't be built from a null
// pointer.
std::string Cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

// The default skin paths start from the program's directory, not from the working directory as the
// output folder does.
std::string Program() {
    std::string dir;
    GetProgramDirectory(&dir);
    return dir;
}

// The key object ends with the call, before the test loads. ASSERT_EQ leaves this helper alone on
// a failed write: the test is marked as failed, but its body goes on.
void StoreDword(HKEY root, const char* path, const char* name, std::uint32_t value) {
    CRegistryKey key(root, path, 3);
    ASSERT_EQ(key.WriteDword(name, value), 0);
}

// Also used to put a text under a name that the load expects to be a number, as with YPosition.
void StoreText(HKEY root, const char* path, const char* name, const std::string& value) {
    CRegistryKey key(root, path, 3);
    ASSERT_EQ(key.WriteString(name, value), 0);
}

// The read's result is not checked. The odd start value tells a read that left v untouched from a
// stored 0.
std::uint32_t StoredDword(HKEY root, const char* path, const char* name) {
    CRegistryKey key(root, path, 3);
    std::uint32_t v = 0xDEADBEEF;
    key.ReadDword(name, &v);
    return v;
}

// "<missing>" keeps an absent value apart from a stored empty text, which is a result that the
// password tests expect.
std::string StoredText(HKEY root, const char* path, const char* name) {
    CRegistryKey key(root, path, 3);
    std::string text = "<missing>";
    key.ReadString(name, text);
    return text;
}

class GuiSettingsTest : public GuiTest {
protected:
    // A reference to the global record, not a copy, so a test that needs older values after
    // another Load() must copy them first.
    GuiSettings& s = g_GuiSettings;

    // Stands for a new program start. The record is zeroed before it is filled, so nothing from
    // the run before can pass for a loaded value, and the memcmp checks start from equal bytes.
    void Load() {
        ResetSettingsStore();
        std::memset(&s, 0, sizeof s);
        LoadGuiSettings(&s);
    }
};

}  // namespace

TEST_F(GuiSettingsTest, AnEmptyStoreGivesTheBuiltInDefaults) {
    Load();
    EXPECT_EQ(g_SettingsRootIsMachine, 1);  // the machine root of this test can be written
    struct Case {
        const char* name;
        long long value, expected;
    };
    // Values are copied out with their names so that one loop can report the failing field. VInfo
    // is already 1 because the load itself counts the start. Bandwidth 2 is a position in a list
    // of rates, not a rate.
    const Case numbers[] = {
        {"XPosition", s.XPosition, 0},         {"OnTop", s.OnTop, 0},
        {"OutputSameOrignal", s.OutputSameOrignal, 1}, {"SkipDestIfExist", s.SkipDestIfExist, 0},
        {"CurrentSkinIndex", s.CurrentSkinIndex, 1},   {"WAVInputFilter", s.WAVInputFilter, 1},
        {"PlaylistInputFilter", s.PlaylistInputFilter, 1}, {"ConvertSpeed", s.ConvertSpeed, 100},
        {"Log.Active", s.LogParams.Active, 1},  {"Log.Level", s.LogParams.Level, 255},
        {"Log.Module", s.LogParams.Module, 0},  {"MaxNum", s.MaxNum, 1024},
        {"AllotMethod", s.AllotMethod, 1},      {"AutoParse", s.AutoParse, 1},
        {"VInfo", s.VInfo, 1},                  {"RepeatInterval", s.RepeatInterval, 1},
        {"IntervalUnit", s.IntervalUnit, 2},    {"UsePNM", s.UsePNM, 1},
        {"MaxSubTaskNum", s.MaxSubTaskNum, 6},  {"XMChannle", s.XMChannle, 78},
        {"SaveLastPos", s.SaveLastPos, 1},      {"OnlyScanThisPC", s.OnlyScanThisPC, 1},
        {"RMFilter", s.RMFilter, 1},            {"WMFilter", s.WMFilter, 1},
        {"MP3Filter", s.MP3Filter, 0},          {"Mp3Encode", s.Mp3Encode, 1},
        {"Mp3Bitrates", s.Mp3Bitrates, 11},     {"WmaBitrates", s.WmaBitrates, 3},
        {"OggBitrates", s.OggBitrates, 6},      {"RmBitrates", s.RmBitrates, 8},
        {"FlacLevel", s.FlacLevel, 5},          {"ClipInfo", s.ClipInfo, 1},
        {"DefaultFileSize", s.DefaultFileSize, 60}, {"DefaultFileDuration", s.DefaultFileDuration, 30},
        {"DefaultVADValue", s.DefaultVADValue, 3},  {"DefaultSkipmsValue", s.DefaultSkipmsValue, 0},
        {"Mp3Freq", s.Mp3Freq, 9},              {"Mp3DecoderIndx", s.Mp3DecoderIndx, 1},
        {"Bandwidth", s.Bandwidth, 2},          {"MaxBandwidth", s.MaxBandwidth, 2},
    };
    for (const Case& c : numbers) EXPECT_EQ(c.value, c.expected) << c.name;
    // Only the first output folder has a default path; the second one stays empty. The expected
    // texts mix fixed strings with folders that depend on where the test runs.
    const std::pair<std::string, std::string> texts[] = {
        {s.OutputDirectry[0], Cwd() + "/output"},
        {s.OutputDirectry[1], ""},
        {s.InputDirectry[0], "/"},
        {s.LoadDir, Cwd() + "/output"},
        {s.CurrentSkinPath, Program() + "/skins/skin1"},
        {s.SkinsFolder, Program() + "/skins"},
        {s.SkinConfigFile, "skin_config.ini"},
        {s.ScheduleStartDay, "0"},
        {s.ConnectionTimeout, "20"},  // first start: at least 20 seconds
        {s.ServerTimeout, "20"},
        {s.XMPassword, ""},
    };
    for (const auto& [value, expected] : texts) EXPECT_EQ(value, expected);
}

// Each row stores one value, loads and reads that one field. Rows just outside a range show which
// limit wins, such as 2001 giving 2000 and 10241 giving 10240; rows inside it, such as FlacLevel
// 7, must come through unchanged.
TEST_F(GuiSettingsTest, NumbersAreClampedWhereTheRulesSay) {
    struct Case {
        const char* name;
        bool encode;
        std::int32_t stored;
        // A getter rather than a value, because the table is built before the loop calls Load(); a
        // plain copy would hold what the field was before the row's value was stored.
        std::function<std::int32_t()> field;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"Mp3Bitrates", true, 40, [&] { return s.Mp3Bitrates; }, 16},
        {"Mp3Bitrates", true, -1, [&] { return s.Mp3Bitrates; }, 0},
        {"WmaBitrates", true, 9, [&] { return s.WmaBitrates; }, 4},
        {"OggBitrates", true, 14, [&] { return s.OggBitrates; }, 13},
        {"RmBitrates", true, 15, [&] { return s.RmBitrates; }, 14},
        {"FlacLevel", true, 9, [&] { return s.FlacLevel; }, 8},
        {"FlacLevel", true, 7, [&] { return s.FlacLevel; }, 7},
        {"DefaultFileSize", true, 0, [&] { return s.DefaultFileSize; }, 1},
        {"DefaultFileSize", true, 2001, [&] { return s.DefaultFileSize; }, 2000},
        {"DefaultFileDuration", true, 0, [&] { return s.DefaultFileDuration; }, 1},
        {"DefaultFileDuration", true, 10241, [&] { return s.DefaultFileDuration; }, 10240},
        {"DefaultVADValue", true, -3, [&] { return s.DefaultVADValue; }, 1},
        {"DefaultVADValue", true, 1025, [&] { return s.DefaultVADValue; }, 1024},
        {"DefaultSkipmsValue", true, -9000, [&] { return s.DefaultSkipmsValue; }, -5000},
        {"DefaultSkipmsValue", true, 9000, [&] { return s.DefaultSkipmsValue; }, 5000},
        {"DefaultSkipmsValue", true, -1234, [&] { return s.DefaultSkipmsValue; }, -1234},
        {"DivideUnitNum", true, 99999, [&] { return s.DivideUnitNum; }, 99999},  // no rule: as stored
        {"MaxNum", false, 0, [&] { return s.MaxNum; }, 1},
        {"MaxNum", false, -5, [&] { return s.MaxNum; }, 1},
        {"XMChannle", false, -1, [&] { return s.XMChannle; }, -1},
    };
    for (const Case& c : cases) {
        // Dwords are unsigned, so -1 is stored as 0xFFFFFFFF. The load has to take it as signed
        // again: read as a huge number, Mp3Bitrates would end at 16 instead of 0.
        StoreDword(HKEY_LOCAL_MACHINE, c.encode ? kEncode : kUi, c.name, static_cast<std::uint32_t>(c.stored));
        Load();
        EXPECT_EQ(c.field(), c.expected) << c.name << " stored as " << c.stored;
    }
    // MaxNum above 512 forces AllotMethod to 1 whatever is stored.
    StoreDword(HKEY_LOCAL_MACHINE, kUi, "AllotMethod", 0);
    StoreDword(HKEY_LOCAL_MACHINE, kUi, "MaxNum", 600);
    Load();
    // The unary plus hands the macro a promoted copy instead of a reference to the field itself.
    EXPECT_EQ(+s.AllotMethod, 1);
    // 512 is the last value that leaves the stored AllotMethod of 0 alone; the rule starts at 513.
    StoreDword(HKEY_LOCAL_MACHINE, kUi, "MaxNum", 512);
    Load();
    EXPECT_EQ(+s.AllotMethod, 0);
}

// The load adds one and the save stores the result as it stands: the first run finds nothing and
// gives 1, the save writes 1, and the second run gives 2.
TEST_F(GuiSettingsTest, TheStartCounterCountsOverThreeRuns) {
    for (int run = 1; run <= 3; ++run) {
        Load();
        EXPECT_EQ(+s.VInfo, run);
        SaveGuiSettings(&s);
        EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, kUi, "VInfo"), static_cast<std::uint32_t>(run));
    }
}

// Fields are moved away from their defaults wherever the defaults are known, because a field left
// at its default would load back alike even if it were not saved.
TEST_F(GuiSettingsTest, WhatIsSavedLoadsBackAsItWas) {
    Load();
    s.OnTop = 1, s.XPosition = -20, s.YPosition = 300;
    CopySettingText(s.CurrentSkinPath, "/opt/skins/dark");
    s.OutputSameOrignal = 0, s.SkipDestIfExist = 1;
    for (int i = 0; i < 5; ++i) {
        CopySettingText(s.OutputDirectry[i], ("/music/out" + std::to_string(i)).c_str());
        // The two escaped bytes are one accented letter in UTF-8, so the round trip also covers
        // text outside ASCII.
        CopySettingText(s.InputDirectry[i], ("/music/in \xC3\xA9" + std::to_string(i)).c_str());
        CopySettingText(s.RecentURL[i], ("http://a/%20s" + std::to_string(i)).c_str());
        CopySettingText(s.ScheduleURL[i], ("mms://b/" + std::to_string(i)).c_str());
    }
    s.SameNameAsOrginal = 1, s.InputSubDirIncluded = 1;
    s.WAVInputFilter = 0, s.CDInputFilter = 0, s.PlaylistInputFilter = 0;
    // Several numbers here sit exactly on a limit of the clamping rules, such as Mp3Bitrates 16,
    // RmBitrates 0 and FlacLevel 8. A limit that was off by one would change them on the way back.
    s.RawEncode = 1, s.Mp3Encode = 0, s.FlacEncode = 1, s.Mp3Bitrates = 16, s.RmBitrates = 0, s.WmaBitrates = 4;
    s.OggBitrates = 13, s.FlacLevel = 8, s.Mp3BitrateMode = 2, s.Mp3Quality = 3, s.Mp3ChannelMode = 1;
    s.Mp3PresetQuality = 4, s.Mp3Original = 1, s.Mp3Private = 1, s.Mp3Copyright = 1, s.Mp3Checksum = 1;
    s.Mp3Freq = 3, s.ClipInfo = 0, s.ConvertSpeed = 250, s.AutoShutdown = 1;
    s.DivideFileMethod = 2, s.DivideUnitNum = 15, s.DefaultFileSize = 2000, s.DefaultFileDuration = 1;
    s.DefaultVADValue = 1024, s.DefaultSkipmsValue = -5000;
    // The two ends of the rate list. Bandwidth may lie above MaxBandwidth; the load does not
    // adjust one to the other.
    s.Bandwidth = 10, s.MaxBandwidth = 0;
    CopySettingText(s.ConnectionTimeout, "45");
    // An empty time-out must survive, since the minimum of 20 seconds holds on the first start
    // only and the next Load() counts as the second.
    CopySettingText(s.ServerTimeout, "");
    // MaxNum must stay at 512 or below here, or the load would turn the AllotMethod of 0 into 1
    // and the comparison would fail.
    s.AllotMethod = 0, s.AutoParse = 0, s.MaxNum = 100;
    s.SetSchedule = 1, s.SetRepeat = 1, s.RepeatMethod = 3, s.RepeatInterval = 7, s.IntervalUnit = 1;
    s.DayofMonth = 30, s.WeekDayofMonth = 4, s.DayofWeek = 6, s.Sunday = 1, s.Saturday = 1;
    s.ScheduleStart = 123456, s.ScheduleDuration = 3600;
    CopySettingText(s.ScheduleStartDay, "2008.11.20");
    s.UsePNM = 0, s.OneDown2Trans4RTSP = 1, s.MaxSubTaskNum = 16, s.Mp3DecoderIndx = 0;
    s.XMChannle = 12;
    CopySettingText(s.XMLogin, "listener@example.org");
    CopySettingText(s.XMPassword, "pa55word");
    s.KeeptheOriginalFile = 1, s.SaveLastPos = 0;
    CopySettingText(s.LoadDir, "/home/u/Downloads");
    s.AutoRecord = 1, s.SchedulersOn = 1, s.KeepOnTop = 1, s.BeepsOn = 1, s.RemoveDuplicates = 1;
    s.OnlyScanThisPC = 0;
    s.MP3Filter = 1, s.AACFilter = 1, s.RMFilter = 0, s.WMFilter = 0, s.OGGFilter = 1, s.VQFFilter = 1;
    s.FLACFilter = 1, s.FLVFilter = 1, s.GIFFilter = 1, s.JPEGFilter = 1, s.SWFFilter = 1, s.MOVFilter = 1;
    s.AllFilter = 1;
    CopySettingText(s.KeywordFilter, "mp3;live");
    s.SelectedAdapter = 2;
    // A real copy, needed because the next Load() clears the same global record that s refers to.
    GuiSettings saved = s;
    SaveGuiSettings(&s);

    Load();
    // What is not stored, and what the load sets by rule, aside:
    saved.VInfo += 1;
    // Taking over the reloaded value leaves RecordingMode out of the comparison, while VInfo is
    // still checked to be exactly one higher.
    saved.RecordingMode = s.RecordingMode;
    // Compares whole records, including the bytes behind the end of each text. A new field that is
    // set above but not stored and loaded makes this fail without naming the field, hence the
    // single checks below.
    EXPECT_EQ(std::memcmp(&saved, &s, sizeof s), 0);
    // Field by field for a readable failure:
    EXPECT_EQ(+s.RMFilter, 0);  // the URL-type filters are read back
    EXPECT_EQ(+s.AllFilter, 1);
    EXPECT_STREQ(s.XMPassword, "pa55word");
    // The literal is split because a hex escape takes in every hex digit that follows: \xA94 would
    // be read as one number too large for a char.
    EXPECT_STREQ(s.InputDirectry[4], "/music/in \xC3\xA9" "4");
    EXPECT_STREQ(s.RecentURL[0], "http://a/%20s0");
    EXPECT_EQ(+s.Bandwidth, 10);
    EXPECT_STREQ(s.ConnectionTimeout, "45");
    EXPECT_STREQ(s.ServerTimeout, "");
}

// Stored names are part of the file format. Correcting a spelling would leave the values in
// existing files unfound by the load.
TEST_F(GuiSettingsTest, StoredNamesKeepTheirHistoricalSpellings) {
    Load();
    SaveGuiSettings(&s);
    std::string file = TempFolder::Read(home.MachineFile());
    // The quotes make the search match whole names. OneDown2Trans4RTSP is stored with a leading
    // digit, which a C++ identifier can't have.
    for (const char* name : {"\"OutputDirectry0\"", "\"InputDirectry4\"", "\"XMChannle\"", "\"1Down2Trans4RTSP\"",
                             "\"SameNameAsOrginal\"", "\"OutputSameOrignal\"", "\"KeeptheOriginalFile\"",
                             "\"Mp3DecoderIndx\"", "\"DefaultSkipmsValue\"", "\"SkinConfigFile\"", "\"RecordingMode\""}) {
        EXPECT_NE(file.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(file.find("\"LogLevel\""), std::string::npos);  // read, never written
    // The load from an empty store counts as start 1, which the file holds as eight hex digits.
    EXPECT_EQ(file.find("\"VInfo\"=dword:00000001"), file.find("\"VInfo\""));
}

// A refused text falls back to the default of its own field: the first output folder to the one
// under the working directory, the other output folders to empty, the first input folder to "/".
TEST_F(GuiSettingsTest, TextsThatDoNotFitOrAreNoFoldersKeepTheirDefaults) {
    // 9001 characters, absolute and otherwise well formed, so length is the reason for the
    // refusal. An overlong text is dropped whole, not cut to fit.
    const std::string tooLong = "/" + std::string(9000, 'd');
    StoreText(HKEY_LOCAL_MACHINE, kUi, "OutputDirectry0", "");
    StoreText(HKEY_LOCAL_MACHINE, kUi, "OutputDirectry1", "relative/dir");
    StoreText(HKEY_LOCAL_MACHINE, kUi, "OutputDirectry2", "c:\\temp");
    // Absolute, but refused for its ".." part; being absolute is not enough for an output folder.
    StoreText(HKEY_LOCAL_MACHINE, kUi, "OutputDirectry3", "/music/../etc");
    StoreText(HKEY_LOCAL_MACHINE, kUi, "OutputDirectry4", "/music/ok");
    StoreText(HKEY_LOCAL_MACHINE, kUi, "InputDirectry0", tooLong);
    // Kept as it stands, unlike the drive path given as an output folder above.
    StoreText(HKEY_LOCAL_MACHINE, kUi, "InputDirectry1", "\\old\\style\\path");
    // A line break inside a folder name is enough to have it refused.
    StoreText(HKEY_LOCAL_MACHINE, kUi, "LoadDir", "/tmp/bad\nname");
    StoreText(HKEY_LOCAL_MACHINE, kUi, "RecentURL4", "http://x/");
    StoreText(HKEY_LOCAL_MACHINE, kUi, "CurrentSkinPath", "");
    StoreText(HKEY_LOCAL_MACHINE, kUi, "KeywordFilter", std::string(200, 'k'));
    StoreText(HKEY_LOCAL_MACHINE, kUi, "XMLogin", "me");
    StoreDword(HKEY_LOCAL_MACHINE, kUi, "XPosition", 5);
    StoreText(HKEY_LOCAL_MACHINE, kUi, "YPosition", "7");  // another type: missing
    Load();
    EXPECT_EQ(std::string(s.OutputDirectry[0]), Cwd() + "/output");
    EXPECT_STREQ(s.OutputDirectry[1], "");
    EXPECT_STREQ(s.OutputDirectry[2], "");
    EXPECT_STREQ(s.OutputDirectry[3], "");
    EXPECT_STREQ(s.OutputDirectry[4], "/music/ok");
    EXPECT_STREQ(s.InputDirectry[0], "/");
    EXPECT_STREQ(s.InputDirectry[1], "\\old\\style\\path");
    EXPECT_EQ(std::string(s.LoadDir), Cwd() + "/output");
    EXPECT_STREQ(s.ScheduleURL[0], "");
    EXPECT_STREQ(s.RecentURL[4], "http://x/");
    EXPECT_EQ(std::string(s.CurrentSkinPath), Program() + "/skins/skin1");
    EXPECT_STREQ(s.KeywordFilter, "");
    EXPECT_STREQ(s.XMLogin, "me");
    EXPECT_EQ(+s.XPosition, 5);
    EXPECT_EQ(+s.YPosition, 0);
}

// Follows the password through its states: set, read back by way of its reference, emptied, and
// taken over from a file that still holds it as plain text.
TEST_F(GuiSettingsTest, ThePasswordNeverReachesTheSettingsFile) {
    // Records trace lines from the first load on, so that the loop at the end can search what
    // every step traced.
    g_LogSink = gui_testing::RecordTrace;
    Load();
    CopySettingText(s.XMPassword, "s3cret-Pw");
    SaveGuiSettings(&s);
    std::string file = TempFolder::Read(home.MachineFile());
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    // The file holds just a prefix and the item's name; the text itself is under that name in the
    // secret store.
    EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, kUi, "XMPassword"), "secret-service:XMPassword");
    EXPECT_EQ(secrets.items["XMPassword"], "s3cret-Pw");
    Load();
    EXPECT_STREQ(s.XMPassword, "s3cret-Pw");

    // An emptied password is forgotten by the secret store too.
    s.XMPassword[0] = '\0';
    // The load before this had fetched the password, so the empty field counts as the user's wish:
    // the item is removed and an empty text replaces the reference.
    SaveGuiSettings(&s);
    EXPECT_EQ(secrets.items.count("XMPassword"), 0u);
    EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, kUi, "XMPassword"), "");

    // A plain password of an older file is taken, and the next save moves it away.
    StoreText(HKEY_LOCAL_MACHINE, kUi, "XMPassword", "legacy-pw");
    // A stored text without the reference prefix is taken as the password itself; the save that
    // follows turns it into an item and a reference.
    Load();
    EXPECT_STREQ(s.XMPassword, "legacy-pw");
    SaveGuiSettings(&s);
    EXPECT_EQ(TempFolder::Read(home.MachineFile()).find("legacy-pw"), std::string::npos);
    EXPECT_EQ(secrets.items["XMPassword"], "legacy-pw");
    // The field name XMPassword may appear in a trace, as it does not contain "pw", but the text
    // "legacy-pw" may not.
    for (const auto& line : gui_testing::Traces()) EXPECT_EQ(line.text.find("pw"), std::string::npos) << line.text;
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(GuiSettingsTest, WithoutASecretServiceThePasswordIsKeptForTheRunAndTheUserToldOnce) {
    Load();
    CopySettingText(s.XMPassword, "session-only");
    secrets.available = false;
    SaveGuiSettings(&s);
    // The second save meets the same failure and must stay quiet, which is why one message is
    // expected below.
    SaveGuiSettings(&s);
    EXPECT_EQ(TempFolder::Read(home.MachineFile()).find("session-only"), std::string::npos);
    // No reference is written when the store took nothing, as it would point to an item that isn't
    // there. The password lives on in the record for this run.
    EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, kUi, "XMPassword"), "");
    EXPECT_STREQ(s.XMPassword, "session-only");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, "Corvasso Version 3.0.0.9 2008.11.20");

    // A reference that cannot be answered in this run is kept for the next one.
    secrets.available = true;
    CopySettingText(s.XMPassword, "kept-in-store");
    SaveGuiSettings(&s);
    secrets.available = false;
    Load();
    EXPECT_STREQ(s.XMPassword, "");
    // The field is empty here because the lookup failed, not because the user cleared it. The save
    // must tell the two apart: it keeps the reference, and the next load with a working service
    // finds the password again.
    SaveGuiSettings(&s);
    EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, kUi, "XMPassword"), "secret-service:XMPassword");
    secrets.available = true;
    Load();
    EXPECT_STREQ(s.XMPassword, "kept-in-store");
}

// The load picks the root and g_SettingsRootIsMachine shows the choice. The save and the next load
// must use the same root for both sections, or values would be written where they are not looked
// for.
TEST_F(GuiSettingsTest, AnUnwritableMachineRootSendsBothSectionsToTheUser) {
    home.MakeMachineUnwritable();
    Load();
    EXPECT_EQ(g_SettingsRootIsMachine, 0);
    s.XPosition = 42;
    s.Mp3Bitrates = 7;
    SaveGuiSettings(&s);
    EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kUi, "XPosition"), 42u);
    EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kEncode, "Mp3Bitrates"), 7u);
    Load();
    EXPECT_EQ(+s.XPosition, 42);
    EXPECT_EQ(s.Mp3Bitrates, 7);
    struct stat st{};
    ASSERT_EQ(::stat(home.UserFile().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Switch values go into the record after the load and steer the run, but a save must put the
// stored choices back in the file. Each case checks both sides.
TEST_F(GuiSettingsTest, CommandLineSwitchesApplyForOneRunOnly) {
    struct Case {
        std::vector<const char*> args;
        std::int32_t divideMethod, divideUnit, skip, shutdown, sameOriginal;
        std::string outputFolder;  // empty: as loaded
    };
    // Any switch sets the division method to 0 unless -divide gives a valid one: 2 and 3 stay as
    // they are, 4 becomes 6 and 9 becomes 0. Without a second number the unit stays at the stored
    // 5. A bare -shutdown means 0, yet a bare -skip means 1, and -o without a usable folder
    // changes nothing.
    const Case cases[] = {
        {{"-divide", "2", "10"}, 2, 10, 0, 1, 1, ""},
        {{"-divide", "4"}, 6, 5, 0, 1, 1, ""},
        {{"-divide", "9"}, 0, 5, 0, 1, 1, ""},
        {{"-divide", "3"}, 3, 5, 0, 1, 1, ""},
        {{"-q"}, 0, 5, 0, 1, 1, ""},                     // any switch turns division off
        {{"-shutdown"}, 0, 5, 0, 0, 1, ""},
        {{"-shutdown", "1", "-skip"}, 0, 5, 1, 1, 1, ""},
        {{"-skip", "0"}, 0, 5, 0, 1, 1, ""},
        {{"-o"}, 0, 5, 0, 1, 1, ""},
        {{"-o", "/music/new"}, 0, 5, 0, 1, 1, "/music/new"},
        {{"-o", "c:\\bad"}, 0, 5, 0, 1, 1, ""},
    };
    for (const Case& c : cases) {
        // Stored anew for each case, with values that differ from what any switch forces:
        // ConvertSpeed 300 becomes 100 in the record and OutputSameOrignal 0 becomes 1.
        StoreDword(HKEY_LOCAL_MACHINE, kEncode, "DivideFileMethod", 1);
        StoreDword(HKEY_LOCAL_MACHINE, kEncode, "DivideUnitNum", 5);
        StoreDword(HKEY_LOCAL_MACHINE, kUi, "AutoShutdown", 1);
        StoreDword(HKEY_LOCAL_MACHINE, kUi, "OutputSameOrignal", 0);
        StoreDword(HKEY_LOCAL_MACHINE, kUi, "ConvertSpeed", 300);
        Load();
        // Copied before the switches are applied, since -o may overwrite the field and the save
        // must still write this folder.
        std::string loadedFolder = s.OutputDirectry[0];
        std::vector<const char*> argv = {"corvasso"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CCommandLineParser parser;
        parser.Parse(static_cast<int>(argv.size()), argv.data());
        ApplyCommandLineSettings(parser, &s);
        const char* first = c.args[0];
        EXPECT_EQ(+s.DivideFileMethod, c.divideMethod) << first;
        EXPECT_EQ(+s.DivideUnitNum, c.divideUnit) << first;
        EXPECT_EQ(+s.SkipDestIfExist, c.skip) << first;
        EXPECT_EQ(+s.AutoShutdown, c.shutdown) << first;
        EXPECT_EQ(+s.OutputSameOrignal, c.sameOriginal) << first;
        EXPECT_EQ(+s.ConvertSpeed, 100u) << first;
        EXPECT_EQ(std::string(s.OutputDirectry[0]), c.outputFolder.empty() ? loadedFolder : c.outputFolder) << first;

        // None of it is saved as the user's choice.
        SaveGuiSettings(&s);
        EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, kEncode, "DivideFileMethod"), 1u) << first;
        EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, kEncode, "DivideUnitNum"), 5u) << first;
        EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, kUi, "AutoShutdown"), 1u) << first;
        EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, kUi, "SkipDestIfExist"), 0u) << first;
        EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, kUi, "OutputSameOrignal"), 0u) << first;
        EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, kUi, "ConvertSpeed"), 300u) << first;
        EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, kUi, "OutputDirectry0"), loadedFolder) << first;
    }
}

// Separates two changes made in one run: AutoShutdown 1 comes from a switch and is gone on the
// next load, while DivideUnitNum 25, set after the switches were applied, is saved.
TEST_F(GuiSettingsTest, AOneRunShutdownDoesNotShutDownLaterRunsButAUserChoiceIsKept) {
    Load();
    const char* argv[] = {"corvasso", "-shutdown", "1", "/d", "http://x/a.mp3"};
    CCommandLineParser parser;
    parser.Parse(5, argv);
    ApplyCommandLineSettings(parser, &s);
    EXPECT_EQ(+s.AutoShutdown, 1);
    s.DivideUnitNum = 25;  // chosen by the user in a dialog during the run
    SaveGuiSettings(&s);
    Load();
    EXPECT_EQ(+s.AutoShutdown, 0);
    EXPECT_EQ(+s.DivideUnitNum, 25);

    // Without switches nothing is applied.
    const char* loose[] = {"corvasso", "a", "b"};
    // The same parser is used again, so Parse must forget the switches of the call before; a
    // leftover -shutdown would change the record and fail the comparison.
    parser.Parse(3, loose);
    GuiSettings before = s;
    ApplyCommandLineSettings(parser, &s);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

namespace {

// Repeats the password path against a real Secret Service. One private keyring serves the whole
// suite; a null keyring_ means it could not start, and the tests are then skipped rather than
// failed.
class GuiSettingsKeyringTest : public GuiSettingsTest {
protected:
    static void SetUpTestSuite() {
        keyring_ = new corvasso::secret::testing::PrivateKeyring;
        // A keyring that did not start is deleted at once, so the pointer alone tells SetUp
        // whether to go on; reason_ is kept for the skip message.
        if (!keyring_->Start(&reason_)) {
            delete keyring_;
            keyring_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete keyring_;
        keyring_ = nullptr;
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the base set-up nor the switch to the real
        // store happens for a skipped test.
        if (keyring_ == nullptr) GTEST_SKIP() << "no private Secret Service for this test: " << reason_;
        GuiSettingsTest::SetUp();
        // Set after the base SetUp, so that the real store is the one in place when the test body
        // runs.
        g_GuiServices.secrets = &real_;
    }

    corvasso::secret::LibsecretStore real_;
    static corvasso::secret::testing::PrivateKeyring* keyring_;
    static std::string reason_;
};

corvasso::secret::testing::PrivateKeyring* GuiSettingsKeyringTest::keyring_ = nullptr;
std::string GuiSettingsKeyringTest::reason_;

}  // namespace

TEST_F(GuiSettingsKeyringTest, ARealSecretServiceKeepsThePasswordAndTheFileOnlyItsReference) {
    Load();
    CopySettingText(s.XMPassword, "keyring-Pa55");
    SaveGuiSettings(&s);
    EXPECT_EQ(TempFolder::Read(home.MachineFile()).find("keyring-Pa55"), std::string::npos);
    EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, kUi, "XMPassword"), "secret-service:XMPassword");
    std::string secret;
    // Asks the keyring directly, without the load, so a password kept merely in memory could not
    // pass for a stored one.
    ASSERT_EQ(real_.Lookup("XMPassword", &secret), corvasso::secret::SecretResult::kOk) << real_.LastError();
    EXPECT_EQ(secret, "keyring-Pa55");
    Load();
    EXPECT_STREQ(s.XMPassword, "keyring-Pa55");
    EXPECT_TRUE(messages.shown.empty());
}
