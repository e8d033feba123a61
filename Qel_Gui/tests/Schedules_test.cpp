// The scheduled recordings: the main schedule's rule from the settings, its alarm in a real
// alarm scheduler (fake clock, hand-stepped worker), the arrival that loads the schedule's URL,
// and the PC shutdown behind a fake.
#include "Schedules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "GuiMessages.h"
#include "alarm_test_support.h"
#include "download_test_support.h"

namespace {

using alarm_testing::At;
using alarm_testing::Seconds;
using alarm_testing::SecondsOf;
using download_testing::Message;

// Counts the power-off requests instead of carrying them out. A test clears succeed to make
// PowerOff report failure.
struct FakeShutdown final : PcShutdown {
    bool PowerOff() override {
        ++calls;
        return succeed;
    }
    int calls = 0;
    bool succeed = true;
};

// Joins the real alarm scheduler and the handlers to a clock, a pause and a port that the test
// controls, so an alarm can come due only when the test moves the clock and releases the worker.
class SchedulesTest : public download_testing::DownloadRoadTest {
protected:
    static void SetUpTestSuite() {
        // The expected times are kToday plus seconds of the day, so local time must be UTC. The C
        // library takes up the changed TZ when tzset runs.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void SetUp() override {
        DownloadRoadTest::SetUp();
        // The rule and the start time are globals and outlive a test, so both are cleared before
        // the next one.
        g_RepeatParms = REPEAT_PARMS{};
        g_ScheduleStartTime = FileTime{};
        wallClock.Set(kToday + 12 * 3600);
    }
    // The main schedule from the settings, armed, and the worker's first look made.
    void ArmFromSettings() {
        RepeatParmsFromSettings(g_GuiSettings, &wallClock);
        handlers.SetSchedule();
        // A schedule that is off or refused leaves the scheduler stopped, and then no look would
        // come to wait for. The count is a running total over the whole test, so a second arming
        // waits for one look more than the first.
        if (alarms.IsRunning()) pause.AwaitLooks(++looks);
    }
    // The clock moves before the worker is released, so that the look sees the new time. The
    // result is the number of posts since the start of the test, not the number this look added.
    std::size_t LookAt(std::int64_t now) {
        wallClock.Set(now);
        pause.Step();
        ++looks;
        return port.Count();
    }
    bool MainAlarm(CAlarmScheduler::AlarmState* state) { return alarms.GetAlarm(handlers.MainAlarmId(), state); }

    static constexpr std::int64_t kToday = 1262304000;  // 1 January 2010, 00:00
    alarm_testing::LockedClock wallClock;
    alarm_testing::SteppedPause pause;
    alarm_testing::RecordingPort port;
    FakeShutdown shutdown;
    // The scheduler keeps company with the clock and the pause above it: members are destroyed in
    // reverse order, so it goes first while both still exist.
    CAlarmScheduler alarms{&wallClock, &pause};
    ScheduleHandlers handlers{view, job, loader, alarms, port, shutdown};
    int looks = 0;
};

TEST_F(SchedulesTest, TheRuleFromTheSettings) {
    // The first four numbers are settings and the last four the expected rule. Units 0 to 5 count
    // minutes, hours, days, weeks, months of 30 days and years of 365. For example, 1500 minutes
    // is 1440 + 60, giving 1 day, 1 hour and 0 minutes.
    struct Case {
        const char* name;
        int method, interval, unit, setRepeat;
        int type, days, hours, minutes;
    } cases[] = {
        {"90 minutes", 0, 90, 0, 1, 0, 0, 1, 30},
        {"1500 minutes", 0, 1500, 0, 1, 0, 1, 1, 0},
        {"50 hours", 0, 50, 1, 1, 0, 2, 2, 0},
        {"3 days", 0, 3, 2, 1, 0, 3, 0, 0},
        {"2 weeks", 0, 2, 3, 1, 0, 14, 0, 0},
        {"2 months", 0, 2, 4, 1, 0, 60, 0, 0},
        {"1 year", 0, 1, 5, 1, 0, 365, 0, 0},
        {"unit 6", 0, 4, 6, 1, 0, 0, 0, 0},
        {"method 7", 7, 4, 2, 1, 0, 0, 0, 0},
        {"not repeating", 0, 90, 0, 0, -1, 0, 1, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_GuiSettings.RepeatMethod = c.method;
        g_GuiSettings.RepeatInterval = c.interval;
        g_GuiSettings.IntervalUnit = c.unit;
        g_GuiSettings.SetRepeat = c.setRepeat;
        // The global rule is not cleared between cases, so stale values would show: unit 6 has to
        // write 0 days over the 365 left by the case before it. Without repeating, the type is -1
        // but the interval is still worked out.
        RepeatParmsFromSettings(g_GuiSettings, &wallClock);
        EXPECT_EQ(g_RepeatParms.type, c.type);
        EXPECT_EQ(g_RepeatParms.days, c.days);
        EXPECT_EQ(g_RepeatParms.hours, c.hours);
        EXPECT_EQ(g_RepeatParms.minutes, c.minutes);
        EXPECT_EQ(g_RepeatParms.seconds + g_RepeatParms.milliseconds, 0);
        EXPECT_EQ(g_RepeatParms.remainingCount, 1);
        EXPECT_EQ(g_RepeatParms.forever, 1);
        EXPECT_EQ(FileTimeValue(g_RepeatParms.endTime), 0);
    }

    g_GuiSettings.SetRepeat = 1;
    g_GuiSettings.RepeatMethod = 1;
    // A DayofMonth of 0 comes out as day 1, whereas the week and weekday numbers below pass
    // through unchanged.
    g_GuiSettings.DayofMonth = 0;
    RepeatParmsFromSettings(g_GuiSettings, &wallClock);
    EXPECT_EQ(g_RepeatParms.type, 1);
    EXPECT_EQ(g_RepeatParms.dayOfMonth, 1);

    g_GuiSettings.RepeatMethod = 2;
    g_GuiSettings.WeekDayofMonth = 5;
    g_GuiSettings.DayofWeek = 3;
    RepeatParmsFromSettings(g_GuiSettings, &wallClock);
    EXPECT_EQ(g_RepeatParms.type, 2);
    EXPECT_EQ(g_RepeatParms.weekOfMonth, 5);
    EXPECT_EQ(g_RepeatParms.dayOfWeek, 3);

    g_GuiSettings.RepeatMethod = 3;
    g_GuiSettings.Monday = 1;
    g_GuiSettings.Saturday = 1;
    RepeatParmsFromSettings(g_GuiSettings, &wallClock);
    EXPECT_EQ(g_RepeatParms.type, 3);
    // Monday sits at index 1 and Saturday at index 6, so index 0 is the day before Monday.
    const std::int32_t expected[7] = {0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(std::equal(expected, expected + 7, g_RepeatParms.weekdays));
}

TEST_F(SchedulesTest, TheStartIsTodayAtTheScheduledTimeOfDay) {
    // One minute before midnight the scheduled time has already passed, yet the start stays on the
    // current day and does not move to tomorrow.
    wallClock.Set(kToday + 23 * 3600 + 59 * 60);
    // Hour 25 modulo 24 is 1, so the start becomes 01:02:03.
    g_GuiSettings.ScheduleStart = 25 * 3600 + 2 * 60 + 3;  // the hour wraps round the day
    RepeatParmsFromSettings(g_GuiSettings, &wallClock);
    EXPECT_EQ(SecondsOf(FileTimeValue(g_ScheduleStartTime)), kToday + 1 * 3600 + 2 * 60 + 3);
}

TEST_F(SchedulesTest, AOneOffScheduleFiresOnceAtItsTime) {
    g_GuiSettings.SetSchedule = 1;
    g_GuiSettings.ScheduleStart = 13 * 3600;
    ArmFromSettings();
    EXPECT_EQ(handlers.MainAlarmId(), 0x1234);  // drawn from Qel_RAND32
    // One second early posts nothing and the exact second posts once. The look 30 seconds later
    // must still return 1, because the count is a total.
    EXPECT_EQ(LookAt(kToday + 13 * 3600 - 1), 0u);
    EXPECT_EQ(LookAt(kToday + 13 * 3600), 1u);
    EXPECT_EQ(port.posts[0].message, UM_SCHEDULE_ARRIVED);
    EXPECT_EQ(port.posts[0].wParam, 0x1234u);
    EXPECT_EQ(port.posts[0].lParam, 0);
    EXPECT_EQ(LookAt(kToday + 13 * 3600 + 30), 1u);
}

TEST_F(SchedulesTest, AOneOffScheduleMoreThanAMinutePastNeverFires) {
    g_GuiSettings.SetSchedule = 1;
    // This is 11:58:59, 61 seconds before the noon set in SetUp and so just beyond the minute
    // within which a late alarm may still fire.
    g_GuiSettings.ScheduleStart = 12 * 3600 - 61;
    ArmFromSettings();
    CAlarmScheduler::AlarmState state;
    // The late alarm stays known to the scheduler but inactive, which is why the lookup succeeds
    // here and the later look posts nothing.
    ASSERT_TRUE(MainAlarm(&state));
    EXPECT_FALSE(state.active);
    EXPECT_EQ(LookAt(kToday + 13 * 3600), 0u);
}

TEST_F(SchedulesTest, ConfirmingTwiceLeavesOneAlarmAtTheSecondTime) {
    g_GuiSettings.SetSchedule = 1;
    g_GuiSettings.ScheduleStart = 14 * 3600;
    ArmFromSettings();
    g_GuiSettings.ScheduleStart = 15 * 3600;
    ArmFromSettings();
    CAlarmScheduler::AlarmState state;
    ASSERT_TRUE(MainAlarm(&state));
    EXPECT_EQ(SecondsOf(state.next), kToday + 15 * 3600);
    // Had the first alarm survived the second confirmation, it would post at 14:00.
    EXPECT_EQ(LookAt(kToday + 14 * 3600), 0u);
    EXPECT_EQ(LookAt(kToday + 15 * 3600), 1u);
}

TEST_F(SchedulesTest, TurningTheScheduleOffRemovesItsAlarm) {
    g_GuiSettings.SetSchedule = 1;
    g_GuiSettings.ScheduleStart = 14 * 3600;
    ArmFromSettings();
    g_GuiSettings.SetSchedule = 0;
    // Called directly, without waiting for a look: removing the last alarm stops the scheduler.
    handlers.SetSchedule();
    CAlarmScheduler::AlarmState state;
    EXPECT_FALSE(MainAlarm(&state));
    EXPECT_EQ(alarms.IsRunning(), 0);
}

TEST_F(SchedulesTest, ARefusedRuleRemovesTheAlarmAndSaysSo) {
    g_GuiSettings.SetSchedule = 1;
    g_GuiSettings.SetRepeat = 1;
    g_GuiSettings.RepeatMethod = 0;
    // Unit 6 gives an interval of zero, as the rule table above shows, and the scheduler refuses a
    // repeating rule of that kind.
    g_GuiSettings.IntervalUnit = 6;
    g_GuiSettings.RepeatInterval = 3;
    ArmFromSettings();
    CAlarmScheduler::AlarmState state;
    EXPECT_FALSE(MainAlarm(&state));
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].type, 0x10u);
    EXPECT_EQ(messages.boxes[0].text, kInvalidRepeatParmsMessage);
}

TEST_F(SchedulesTest, ScheduleListEntriesArmAndRemoveByTheirOwnIds) {
    ScheduleEntry entry{};
    entry.id = 77;
    entry.active = 1;
    entry.repeatRule.type = 3;
    entry.repeatRule.forever = 1;
    // Index 5 is Friday, and 1 January 2010 was a Friday, so 20:00 today fits the rule.
    entry.repeatRule.weekdays[5] = 1;
    entry.nextStart = At(kToday + 20 * 3600);
    g_Schedulers.push_back(entry);
    entry.id = 78;
    entry.repeatRule.weekdays[5] = 0;  // no weekday: refused
    g_Schedulers.push_back(entry);

    // The list holds two entries, so 2 is the first index past its end.
    handlers.SetSchedulePlus(2);  // not an index: nothing
    EXPECT_EQ(alarms.IsRunning(), 0);
    handlers.SetSchedulePlus(0);
    handlers.SetSchedulePlus(1);
    CAlarmScheduler::AlarmState state;
    // The alarm is found by the entry's id, 77, and not by its position in the list.
    ASSERT_TRUE(alarms.GetAlarm(77, &state));
    EXPECT_EQ(state.rule.weekdays[5], 1);
    EXPECT_EQ(SecondsOf(state.next), kToday + 20 * 3600);
    EXPECT_FALSE(alarms.GetAlarm(78, &state));
    // The single message belongs to entry 78, whose rule was refused.
    EXPECT_EQ(messages.boxes.size(), 1u);

    g_Schedulers[0].active = 0;
    handlers.SetSchedulePlus(0);
    EXPECT_FALSE(alarms.GetAlarm(77, &state));
}

TEST_F(SchedulesTest, AnArrivalLoadsTheScheduledUrlOnlyWhenIdleOrLoaded) {
    struct Case {
        int schedule, state;
        bool starts;
    } cases[] = {
        {1, MainView::kReady, true},    {1, MainView::kLoaded, true},   {1, MainView::kLoading, false},
        {1, MainView::kRunning, false}, {1, MainView::kStopping, false}, {0, MainView::kReady, false},
    };
    CopySettingText(g_GuiSettings.ScheduleURL[0], "http://127.0.0.1/live.mp3");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.schedule << " " << c.state);
        g_GuiSettings.SetSchedule = c.schedule;
        view.state = c.state;
        view.sent.clear();
        view.repaints = 0;
        job.autoStart = 0;
        g_SourceList.clear();
        // The old source and the parsed address show whether the arrival emptied the lists or left
        // them alone.
        loader.AddSource("http://127.0.0.1/old.mp3");
        g_ParsedUrls = {"http://127.0.0.1/list.pls"};
        // No alarm is armed in this test. The outcome follows SetSchedule and the view's state,
        // not these two numbers.
        handlers.ScheduleArrived(5, 9);
        // The view is repainted even when the arrival is turned away.
        EXPECT_EQ(view.repaints, 1);
        if (c.starts) {
            ASSERT_EQ(g_SourceList.size(), 1u);
            EXPECT_STREQ(g_SourceList[0].Text, "http://127.0.0.1/live.mp3");
            EXPECT_TRUE(g_ParsedUrls.empty());
            EXPECT_EQ(view.sent, (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));
            EXPECT_EQ(job.autoStart, 2);
            const auto& traces = gui_testing::Traces();
            EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
                                    [](const auto& t) { return t.text == "UI Trace: Arrived on schedule. "; }));
        } else {
            ASSERT_EQ(g_SourceList.size(), 1u);
            EXPECT_STREQ(g_SourceList[0].Text, "http://127.0.0.1/old.mp3");
            EXPECT_TRUE(view.sent.empty());
            EXPECT_EQ(job.autoStart, 0);
        }
    }
}

// With an empty scheduled address the old source is still removed and the request still posted, so
// the list ends up empty.
TEST_F(SchedulesTest, AnArrivalWithoutAUrlStillAsksAndLoadsNothing) {
    g_GuiSettings.SetSchedule = 1;
    loader.AddSource("http://127.0.0.1/old.mp3");
    handlers.ScheduleArrived(1, 0);
    EXPECT_TRUE(g_SourceList.empty());
    EXPECT_EQ(view.sent, (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));
    EXPECT_EQ(job.autoStart, 2);
}

TEST_F(SchedulesTest, ShutdownOnlyWhenAskedAndSettingsSavedFirst) {
    g_GuiSettings.AutoShutdown = 0;
    handlers.OnShutdownPC();
    EXPECT_EQ(shutdown.calls, 0);
    ASSERT_EQ(gui_testing::Traces().size(), 1u);
    EXPECT_EQ(gui_testing::Traces()[0].level, 4);
    // A result of 0 from rfind means that the text starts this way. The source line number after
    // the bracket is left open.
    EXPECT_EQ(gui_testing::Traces()[0].text.rfind("UI Trace: Key: OnShutdownPC enter . Schedules.cpp(", 0), 0u);

    LoadGuiSettings(&g_GuiSettings);
    g_GuiSettings.AutoShutdown = 1;
    g_GuiSettings.ScheduleStart = 4321;
    handlers.OnShutdownPC();
    EXPECT_EQ(shutdown.calls, 1);
    auto loaded = std::make_unique<GuiSettings>();
    LoadGuiSettings(loaded.get());
    // Reading the value back into a fresh block shows that OnShutdownPC wrote the settings out,
    // not just that the global holds them.
    EXPECT_EQ(+loaded->ScheduleStart, 4321);

    shutdown.succeed = false;
    testing::internal::CaptureStderr();
    handlers.OnShutdownPC();
    // When the power-off fails, the command is printed to the error stream.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "systemctl poweroff\n");
}

// The real shutdown runs its program with the one argument "poweroff", without a shell: here a
// stand-in program that writes its arguments down.
TEST(SystemdPcShutdown, RunsTheProgramWithPoweroffAndReportsItsExit) {
    corvasso::testing::TempFolder folder;
    const std::string record = folder.File("args");
    // The script ends each argument with a bar, so "poweroff|" proves there was exactly one. It
    // exits with FAKE_EXIT, or 0 when that is not set.
    const std::string script = folder.Write(
        "fake-systemctl", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + "'\nexit \"${FAKE_EXIT:-0}\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);

    EXPECT_TRUE(SystemdPcShutdown(script).PowerOff());
    EXPECT_EQ(corvasso::testing::TempFolder::Read(record), "poweroff|");

    // The child process inherits this variable, which makes the same script fail. It is removed
    // again below so that later tests do not see it.
    setenv("FAKE_EXIT", "1", 1);
    EXPECT_FALSE(SystemdPcShutdown(script).PowerOff());
    unsetenv("FAKE_EXIT");
    // A program that cannot be started counts as a failure, just like a nonzero exit.
    EXPECT_FALSE(SystemdPcShutdown(folder.File("missing")).PowerOff());
}

}  // namespace
