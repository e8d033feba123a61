#include "GuiServices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
