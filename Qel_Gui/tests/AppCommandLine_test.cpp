#include "AppCommandLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "gui_test_support.h"

using corvasso::testing::TempFolder;
using gui_testing::GuiTest;

namespace {

class AppCommandLineTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // What earlier runs left in the settings store.
        GuiSettings stored{};
        LoadGuiSettings(&stored);
        stored.AutoShutdown = 1;
        stored.SkipDestIfExist = 0;
        stored.OutputSameOrignal = 0;
        stored.DivideFileMethod = 1;
        stored.DivideUnitNum = 7;
        stored.ConvertSpeed = 40;
        CopySettingText(stored.OutputDirectry[0], output.Path().c_str());
        SaveGuiSettings(&stored);
        ResetSettingsStore();
        LoadGuiSettings(&loaded);
        ResetSettingsStore();
    }

    bool Run(std::vector<std::string> args) {
        args.insert(args.begin(), "corvasso");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::memset(&g_GuiSettings, 0x55, sizeof g_GuiSettings);  // the whole record is loaded afresh
        return ProcessCommandLineArguments(static_cast<int>(argv.size()), argv.data(), &g_GuiSettings);
    }

    bool SameAsLoaded() const { return std::memcmp(&g_GuiSettings, &loaded, sizeof loaded) == 0; }

    TempFolder output;
    GuiSettings loaded{};
};

TEST_F(AppCommandLineTest, AHelpSwitchOpensTheCommandFileAndAppliesNothingElse) {
    std::string program;
    GetProgramDirectory(&program);
    for (const char* help : {"-h", "-?", "/?", "/h"}) {
        shell.opened.clear();
        g_CommandLineSources = {"left over"};
        EXPECT_FALSE(Run({help, "/d", "http://radio.example/live.mp3", "-divide", "4"})) << help;
        ASSERT_EQ(shell.opened.size(), 1u) << help;
        EXPECT_EQ(shell.opened[0], program + "/qxcmd.txt");
        EXPECT_TRUE(g_CommandLineSources.empty()) << help;
        EXPECT_TRUE(SameAsLoaded()) << help << ": only the settings load";
    }
    // The same letters in capitals are not switches of this program.
    shell.opened.clear();
    EXPECT_TRUE(Run({"-H", "/D", "http://radio.example/live.mp3"}));
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(g_CommandLineSources.empty());
}

TEST_F(AppCommandLineTest, SourcesAndTheQuitFlag) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> sources;
        int quit, flag;
    };
    const Case cases[] = {
        {{"/d", "a", "b", "c", "-q"}, {"a", "b", "c"}, 1, 1},
        {{"-q", "/d", "http://x/1.mp3"}, {"http://x/1.mp3"}, 1, 1},
        {{"/d", "a", "", "b"}, {"a", "b"}, 0, 1},  // the parser keeps no empty value
        {{"/d", "", "b"}, {"b"}, 0, 1},
        {{"/d"}, {}, 0, 0},
        {{"-skip"}, {}, 0, 0},
        {{"/d", "a", "/d", "b"}, {"a", "b"}, 0, 1},  // values of both occurrences, in order
    };
    for (const Case& c : cases) {
        g_CommandLineQuit = 7;
        g_HasCommandLineSources = 7;
        EXPECT_TRUE(Run(c.args));
        EXPECT_EQ(g_CommandLineSources, c.sources) << testing::PrintToString(c.args);
        EXPECT_EQ(g_CommandLineQuit, c.quit) << testing::PrintToString(c.args);
        EXPECT_EQ(g_HasCommandLineSources, c.flag) << testing::PrintToString(c.args);
        EXPECT_TRUE(g_CommandLineFolders.empty());
    }
}

TEST_F(AppCommandLineTest, SettingSwitches) {
    struct Case {
        std::vector<std::string> args;
        int divideMethod, divideUnit, skip, shutdown;
    };
    const Case cases[] = {
        {{"-divide", "2", "10"}, 2, 10, 0, 1},  // every 10 minutes: the job start makes 600 seconds of them
        {{"-divide", "1", "650"}, 1, 650, 0, 1},
        {{"-divide", "3"}, 3, 7, 0, 1},         // the unit as loaded
        {{"-divide", "4", "99"}, 6, 7, 0, 1},   // title changes take no unit
        {{"-divide", "9"}, 0, 7, 0, 1},
        {{"-divide", "x", "5"}, 0, 7, 0, 1},    // atoi of a word is 0
        {{"-divide"}, 0, 7, 0, 1},
        {{"-q"}, 0, 7, 0, 1},                    // any switch turns division off
        {{"-skip"}, 0, 7, 1, 1},
        {{"-skip", "0"}, 0, 7, 0, 1},
        {{"-skip", "2"}, 0, 7, 1, 1},
        {{"-shutdown"}, 0, 7, 0, 0},             // alone it turns the shutdown off
        {{"-shutdown", "1"}, 0, 7, 0, 1},
        {{"-shutdown", "0"}, 0, 7, 0, 0},
        {{"-shutdown", "off"}, 0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Run(c.args));
        const GuiSettings& s = g_GuiSettings;
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(+s.DivideFileMethod, c.divideMethod);
        EXPECT_EQ(+s.DivideUnitNum, c.divideUnit);
        EXPECT_EQ(+s.SkipDestIfExist, c.skip);
        EXPECT_EQ(s.AutoShutdown, c.shutdown);
        EXPECT_EQ(s.OutputSameOrignal, 1);
        EXPECT_EQ(s.ConvertSpeed, 100u);
        EXPECT_STREQ(s.OutputDirectry[0], output.Path().c_str());
        ResetSettingsStore();
    }
}

TEST_F(AppCommandLineTest, TheOutputFolder) {
    TempFolder other;
    EXPECT_TRUE(Run({"-o", other.Path()}));
    EXPECT_STREQ(g_GuiSettings.OutputDirectry[0], other.Path().c_str());
    EXPECT_EQ(+g_GuiSettings.OutputSameOrignal, 1);
    ResetSettingsStore();

    // Without a value the folder stays as loaded; the output still takes the source's name.
    EXPECT_TRUE(Run({"-o"}));
    EXPECT_STREQ(g_GuiSettings.OutputDirectry[0], output.Path().c_str());
    EXPECT_EQ(+g_GuiSettings.OutputSameOrignal, 1);
}

TEST_F(AppCommandLineTest, LooseValuesWithoutASwitchChangeNothing) {
    g_CommandLineQuit = 1;
    EXPECT_TRUE(Run({"http://radio.example/live.mp3", "10"}));
    EXPECT_TRUE(SameAsLoaded());
    EXPECT_TRUE(g_CommandLineSources.empty());
    EXPECT_EQ(g_HasCommandLineSources, 0);
    EXPECT_EQ(g_CommandLineQuit, 0);
    EXPECT_TRUE(shell.opened.empty());
}

}  // namespace
