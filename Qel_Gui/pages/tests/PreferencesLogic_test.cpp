/*
 * Tests the rules behind the preferences without a window. OpenPreferences turns stored settings
 * into fields within range, NormalRowChosen and MaximumRowChosen keep the two rows ordered, and
 * StorePreferences writes the fields to g_GuiSettings and to registry keys, which Stored reads
 * back. The last test covers the number parsing: CheckIntegerText is strict and explains a
 * refusal, while LeadingNumber accepts whatever digits come first.
 */
#include "PreferencesLogic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DialogFields.h"
#include "PagesTestSupport.h"
#include "RegistryKey.h"
#include "temp_folder.h"

namespace {

// Each preference has a key of its own, so the name is part of the path. The text starts as
// "<missing>" so that a read which leaves it alone cannot be mistaken for an empty stored value.
std::string Stored(const char* name) {
    CRegistryKey key(HKEY_CURRENT_USER, std::string("Software\\Helix\\HelixSDK\\10.0\\Preferences\\") + name, 3);
    std::string text = "<missing>";
    key.ReadString("", text);
    return text;
}

class PreferencesLogicTest : public pages_testing::PagesTest {
protected:
    corvasso::testing::PrivateSettingsHome home;
};

TEST_F(PreferencesLogicTest, OpeningCapsAndLimitsTheStoredValues) {
    struct Case {
        int bandwidth, maxBandwidth;
        const char *connection, *server;
        int subTasks;
        int normalRow, maximumRow, connectionSeconds, serverSeconds, subTaskCount;
    };
    // Timeouts use the leading number, limited to 65535: "70000" gives 65535, "15seconds" gives
    // 15, " 30" gives 30 and "abc" gives 0. Subtasks are held between 1 and 8, so 0 and -3 become
    // 1 and 9 becomes 8.
    const Case cases[] = {
        {2, 5, "20", "90", 4, 2, 5, 20, 90, 4},
        {12, 3, "abc", "", 9, 10, 10, 0, 0, 8},           // rows capped at 10; Maximum follows Normal
        {7, 7, "70000", "65535 s", 0, 7, 7, 65535, 65535, 1},
        {9, 2, "15seconds", " 30", -3, 9, 9, 15, 30, 1},  // Normal above Maximum: Maximum follows
    };
    for (const Case& c : cases) {
        g_GuiSettings.Bandwidth = c.bandwidth;
        g_GuiSettings.MaxBandwidth = c.maxBandwidth;
        std::strcpy(g_GuiSettings.ConnectionTimeout, c.connection);
        std::strcpy(g_GuiSettings.ServerTimeout, c.server);
        g_GuiSettings.MaxSubTaskNum = c.subTasks;
        const PreferencesFields f = OpenPreferences(g_GuiSettings);
        EXPECT_EQ(f.normalRow, c.normalRow) << c.bandwidth;
        EXPECT_EQ(f.maximumRow, c.maximumRow) << c.bandwidth;
        EXPECT_EQ(f.connectionTimeout, c.connectionSeconds) << c.connection;
        EXPECT_EQ(f.serverTimeout, c.serverSeconds) << c.server;
        EXPECT_EQ(f.subTasks, c.subTaskCount) << c.subTasks;
    }
    // Values other than 1 also count as switched on when read, here 4 and 2; storing writes plain
    // 1.
    g_GuiSettings.OneDown2Trans4RTSP = 4;
    g_GuiSettings.KeeptheOriginalFile = 2;
    const PreferencesFields f = OpenPreferences(g_GuiSettings);
    EXPECT_TRUE(f.convertAfterDownload);
    EXPECT_TRUE(f.keepOriginalFile);
}

// Only the row that was not chosen may move, and only if the order would break. As (Normal,
// Maximum) the steps run (0,2), (9,9), (0,0), (0,0), (0,6), (4,6).
TEST_F(PreferencesLogicTest, NormalNeverExceedsMaximum) {
    PreferencesFields f;
    f.normalRow = 0;
    f.maximumRow = 2;
    NormalRowChosen(&f, 9);  // "T1 (1.5 Mbps)" while Maximum shows "56.6 Kbps"
    EXPECT_EQ(f.maximumRow, 9);
    MaximumRowChosen(&f, 0);
    EXPECT_EQ(f.normalRow, 0);
    NormalRowChosen(&f, 0);  // equal rows stay equal
    EXPECT_EQ(f.maximumRow, 0);
    MaximumRowChosen(&f, 6);
    EXPECT_EQ(f.normalRow, 0);  // Normal below Maximum is left alone
    NormalRowChosen(&f, 4);
    EXPECT_EQ(f.maximumRow, 6);
}

TEST_F(PreferencesLogicTest, OkStoresTheSettingsAndTheStreamReaderPreferences) {
    PreferencesFields f;
    f.normalRow = 3;
    f.maximumRow = 10;
    f.connectionTimeout = 0;
    f.serverTimeout = 65535;
    // Above the limit on purpose: storing applies the bound again and writes 8, so it does not
    // depend on the dialog's own check.
    f.subTasks = 12;
    f.convertAfterDownload = true;
    f.keepOriginalFile = true;
    StorePreferences(f, &g_GuiSettings);
    EXPECT_STREQ(g_GuiSettings.ConnectionTimeout, "0");
    EXPECT_STREQ(g_GuiSettings.ServerTimeout, "65535");
    EXPECT_EQ(+g_GuiSettings.Bandwidth, 3);
    EXPECT_EQ(+g_GuiSettings.MaxBandwidth, 10);
    EXPECT_EQ(+g_GuiSettings.MaxSubTaskNum, 8);
    EXPECT_EQ(+g_GuiSettings.OneDown2Trans4RTSP, 1);
    EXPECT_EQ(+g_GuiSettings.KeeptheOriginalFile, 1);
    // The settings keep the row number, but the stored preference holds a converted value: row 3
    // becomes 65536 and row 10 becomes 10485800.
    EXPECT_EQ(Stored("Bandwidth"), "65536");
    EXPECT_EQ(Stored("MaxBandwidth"), "10485800");
    EXPECT_EQ(Stored("ConnectionTimeout"), "0");
    EXPECT_EQ(Stored("ServerTimeout"), "65535");
}

TEST(DialogFieldsTest, IntegerTextsAreCheckedAgainstTheirRange) {
    struct Case {
        const char* text;
        int min, max;
        const char* fault;  // empty: accepted
        int value;
    };
    // Surrounding blanks are accepted, trailing letters are not. Twenty nines exceed even 64 bits,
    // yet the fault reported is the range, not the syntax.
    const Case cases[] = {
        {"0", 0, 65535, "", 0},
        {" 42 ", 0, 65535, "", 42},
        {"65536", 0, 65535, "Please enter an integer between 0 and 65535.", -1},
        {"-1", 0, 59, "Please enter an integer between 0 and 59.", -1},
        {"-1", -5, 5, "", -1},
        {"", 1, 8, "Please enter an integer.", -1},
        {"4x", 1, 8, "Please enter an integer.", -1},
        {"-", 1, 8, "Please enter an integer.", -1},
        {"99999999999999999999", 1, 8, "Please enter an integer between 1 and 8.", -1},
    };
    for (const Case& c : cases) {
        // Preset so that a refused text can be seen to leave the caller's value alone.
        int value = -1;
        EXPECT_EQ(CheckIntegerText(c.text, c.min, c.max, &value), c.fault) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(LeadingNumber("12abc", 65535), 12);
    EXPECT_EQ(LeadingNumber("x12", 65535), 0);
    // A number too large for a 32-bit int still ends at the limit instead of wrapping.
    EXPECT_EQ(LeadingNumber("99999999999", 65535), 65535);
}

}  // namespace
