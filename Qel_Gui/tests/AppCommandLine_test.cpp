#include "AppCommandLine.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>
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

// Standard output on a pipe for the lifetime of the object: not a terminal, whatever runs the test.
struct StdoutOnPipe {
    StdoutOnPipe() {
        EXPECT_EQ(::pipe(fds), 0);
        saved = ::dup(1);
        ::dup2(fds[1], 1);
    }
    ~StdoutOnPipe() {
        ::dup2(saved, 1);
        ::close(saved);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
    int saved = -1;
};

TEST_F(AppCommandLineTest, AHelpSwitchOpensTheCommandFileAndAppliesNothingElse) {
    StdoutOnPipe notATerminal;
    std::string program;
    GetProgramDirectory(&program);
    for (const char* help : {"-h", "-?", "/?", "/h", "--help"}) {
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

TEST_F(AppCommandLineTest, HelpIsFoundWithoutTheSettingsAndReachesATerminalAsText) {
    struct Case {
        std::vector<const char*> args;
        bool help;
    };
    const Case cases[] = {
        {{"corvasso", "-h"}, true},
        {{"corvasso", "/d", "http://a/b.mp3", "-?"}, true},
        {{"corvasso", "-q", "/?"}, true},
        {{"corvasso", "/h", "-o", "x"}, true},
        {{"corvasso", "-H"}, false},
        {{"corvasso", "--help"}, true},  // not of the old switch set, but what users type first
        {{"corvasso", "--HELP"}, false},
        {{"corvasso", "/d", "-h.mp3"}, false},  // a switch of its own, not "-h"
        {{"corvasso"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLineAsksForHelp(static_cast<int>(c.args.size()), c.args.data()), c.help)
            << testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end()));
    }

    // A terminal gets the command file itself, byte for byte, and nothing is opened: a user at a
    // terminal (or without a desktop) reads it there rather than in an editor window.
    std::string program;
    GetProgramDirectory(&program);
    const std::string file = TempFolder::Read(program + "/qxcmd.txt");
    ASSERT_NE(file.find("-divide"), std::string::npos);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::string shown;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while (shown.size() < file.size() && (n = ::read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, n);
    });
    EXPECT_EQ(ShowCommandLineHelp(slave), 0);
    reader.join();
    ::close(slave);
    ::close(master);
    EXPECT_EQ(shown, file);
    EXPECT_TRUE(shell.opened.empty());

    // Anything else (a desktop's launcher, a pipe) opens it with the desktop's handler.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(ShowCommandLineHelp(fds[1]), 0);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(shell.opened, std::vector<std::string>{program + "/qxcmd.txt"});
}

TEST_F(AppCommandLineTest, TheCommandLinesOutputFolderIsCreatedOrTheReasonShown) {
    TempFolder base;
    base.Write("a-file", "x");
    struct Case {
        std::string folder;
        bool made;
        const char* reason;
    };
    const Case cases[] = {
        {base.File("new"), true, nullptr},
        {base.File("new"), true, nullptr},  // it exists now
        {base.Path(), true, nullptr},
        {base.File("missing/parent/out"), false, "No such file or directory"},
        {base.File("a-file"), false, "Not a directory"},
        {"", false, "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        messages.shown.clear();
        GuiSettings settings{};
        CopySettingText(settings.OutputDirectry[0], c.folder.c_str());
        EXPECT_EQ(MakeCommandLineOutputFolder(settings), c.made);
        if (c.made) {
            EXPECT_TRUE(std::filesystem::is_directory(c.folder));
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].second,
                      "The output folder \"" + c.folder + "\" cannot be created: " + c.reason + ". \r\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(base.File("missing")));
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
