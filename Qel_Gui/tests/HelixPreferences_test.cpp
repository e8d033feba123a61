/*
 * Checks how bandwidths and time-outs travel between the settings record and the user's Helix
 * preferences, where each preference is a key whose unnamed value holds a text. Bandwidths are
 * list positions in the record and rates in the store; time-outs are texts on both sides. A case
 * prepares the stored text, calls the read function on the global record and checks the field, and
 * the write functions are checked by the text they leave behind.
 */
#include "HelixPreferences.h"

#include <gtest/gtest.h>

#include "GuiSettings.h"
#include "RegistryKey.h"
#include "gui_test_support.h"

using gui_testing::GuiTest;

namespace {

const std::string kPrefs = "Software\\Helix\\HelixSDK\\10.0\\Preferences\\";

void Put(const char* name, const std::string& text) {
    CRegistryKey key(HKEY_CURRENT_USER, kPrefs + name, 3);
    ASSERT_EQ(key.WriteString("", text), 0);
}

std::string Get(const char* name) {
    CRegistryKey key(HKEY_CURRENT_USER, kPrefs + name, 3);
    std::string text = "<missing>";
    key.ReadString("", text);
    return text;
}

using HelixPreferencesTest = GuiTest;

}  // namespace

// A rate maps to the highest list entry not above it: 100000 gives position 3, written back as
// 65536. A missing or unusable text, and a rate below the lowest entry such as 20000, gives
// position 2.
TEST_F(HelixPreferencesTest, BandwidthTextsMapToTheListAndBack) {
    struct Case {
        const char* stored;  // nullptr: missing
        int index;
        const char* written;
    };
    const Case cases[] = {
        {"100000", 3, "65536"},     {"20000", 2, "57600"},     {"abc", 2, "57600"},  {"", 2, "57600"},
        {nullptr, 2, "57600"},      {"-5", 2, "57600"},        {"28800", 0, "28800"}, {"33599", 0, "28800"},
        {"57599", 1, "33600"},      {"1544000", 9, "1544000"}, {"10485799", 9, "1544000"},
        {"10485800", 10, "10485800"}, {"99999999", 10, "10485800"},
        {"99999999999999999999999", 10, "10485800"},  // far beyond any number: still the top
    };
    for (const Case& c : cases) {
        {
            CRegistryKey key(HKEY_CURRENT_USER, kPrefs + "Bandwidth", 3);
            if (c.stored) key.WriteString("", c.stored);
        }
        GuiSettings& s = g_GuiSettings;
        // No valid position, so a read that leaves the field alone is noticed.
        s.Bandwidth = -1;
        ReadHelixBandwidth(&s);
        EXPECT_EQ(+s.Bandwidth, c.index) << (c.stored ? c.stored : "(missing)");
        WriteHelixBandwidth(&s);
        EXPECT_EQ(Get("Bandwidth"), c.written);
        // Reset to missing for the next case.
        corvasso::registry::Key raw(HKEY_CURRENT_USER, kPrefs + "Bandwidth", corvasso::registry::kRead |
                                                                                  corvasso::registry::kWrite);
        raw.DeleteValue("");
    }
    GuiSettings& s = g_GuiSettings;
    // Positions outside 0 to 10 are written as the default rate.
    for (int bad : {-1, 11, 1000}) {
        s.MaxBandwidth = bad;
        WriteHelixMaxBandwidth(&s);
        EXPECT_EQ(Get("MaxBandwidth"), "57600");
    }
    s.MaxBandwidth = 7;
    WriteHelixMaxBandwidth(&s);
    // Cleared so that the 7 can only come from the store.
    s.MaxBandwidth = 0;
    ReadHelixMaxBandwidth(&s);
    EXPECT_EQ(+s.MaxBandwidth, 7);
}

TEST_F(HelixPreferencesTest, TimeOutsAreAtLeastTwentySecondsOnTheFirstStartOnly) {
    struct Case {
        const char* stored;  // nullptr: missing
        int vinfo;
        const char* loaded;
    };
    // On the first start 5 becomes 20 and an unusable text does too; from the second start on,
    // texts stay as they are. A number too large ends at 2147483647, the top of a signed 32-bit
    // integer.
    const Case cases[] = {
        {"5", 1, "20"},  {"45", 1, "45"},  {nullptr, 1, "20"}, {"x", 1, "20"},
        {"5", 2, "5"},   {nullptr, 2, ""}, {"x", 2, "x"},      {"99999999999", 1, "2147483647"},
    };
    for (const Case& c : cases) {
        corvasso::registry::Key raw(HKEY_CURRENT_USER, kPrefs + "ConnectionTimeout",
                                    corvasso::registry::kRead | corvasso::registry::kWrite);
        raw.DeleteValue("");
        raw.Flush();
        if (c.stored) Put("ConnectionTimeout", c.stored);
        GuiSettings& s = g_GuiSettings;
        s.VInfo = c.vinfo;
        // Shows that a missing value empties the field on a later start.
        CopySettingText(s.ConnectionTimeout, "junk");
        ReadHelixConnectionTimeout(&s);
        EXPECT_STREQ(s.ConnectionTimeout, c.loaded) << (c.stored ? c.stored : "(missing)") << " run " << c.vinfo;
    }
    // Written back as they stand, also empty.
    GuiSettings& s = g_GuiSettings;
    s.ServerTimeout[0] = '\0';
    WriteHelixServerTimeout(&s);
    EXPECT_EQ(Get("ServerTimeout"), "");
    // Past the first start, where the empty text would become 20.
    s.VInfo = 3;
    CopySettingText(s.ServerTimeout, "junk");
    ReadHelixServerTimeout(&s);
    EXPECT_STREQ(s.ServerTimeout, "");
}
