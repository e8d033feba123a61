#include "GuiServices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_folder.h"

using corvasso::testing::TempFolder;

TEST(XdgShellOpener, HandsTheTargetOverAsOneArgumentWithoutAShell) {
    TempFolder dir;
    std::string record = dir.File("args");
    // A stand-in for xdg-open that writes each argument on a line of its own.
    std::string script = dir.Write("fake-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                    record + "'\n");
    ::chmod(script.c_str(), 0755);
    XdgShellOpener opener(script, true);
    const std::string targets[] = {
        "http://a/b?x=1&y=$(touch " + dir.File("pwned") + ");`id`",
        "/home/u/my song's; \"name\".mp3",
    };
    for (const std::string& target : targets) {
        ASSERT_TRUE(opener.Open(target));
        EXPECT_EQ(TempFolder::Read(record), target + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
    XdgShellOpener missing(dir.File("no-such-program"), true);
    EXPECT_FALSE(missing.Open("http://a/"));
}

TEST(SystemClock, GivesCalendarSeconds) {
    SystemClock clock;
    EXPECT_GT(clock.Now(), 1600000000);  // later than 2020
}

// An unattended run's messages: one line per text line on the given descriptor, captioned, no
// blank lines; a box of a type is traced too (ShowAppMessage traces its own text).
TEST(StderrMessageSink, WritesEachMessageAsCaptionedLinesAndTracesBoxes) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    static std::vector<std::string> traced;
    traced.clear();
    g_LogSink = [](int level, const char* text) { traced.push_back(std::to_string(level) + " " + text); };
    StderrMessageSink sink(fds[1]);
    sink.ShowAppMessage("Corvasso 3", "Failure in loading the URL(x)! Error code: -1. \r\n Please contact us.  \r\n");
    sink.ShowMessageBox(0x30, "Corvasso 3", "no matches found. ");
    sink.ShowAppMessage("Corvasso 3", "");
    g_LogSink = nullptr;
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(out,
              "Corvasso 3: Failure in loading the URL(x)! Error code: -1.\n"
              "  Please contact us.\n"
              "Corvasso 3: no matches found.\n"
              "Corvasso 3:\n");
    EXPECT_EQ(traced, std::vector<std::string>{"-1 UI Trace: no matches found. "});
}
