// The alarm scheduler against a fake clock and a pause that the test steps by hand: each step
// lets the worker make exactly one more look at the table.
#include "AlarmScheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "GuiMessages.h"
#include "alarm_test_support.h"

namespace {

using alarm_testing::LockedClock;
using alarm_testing::RecordingPort;
using alarm_testing::SteppedPause;

using alarm_testing::At;
using alarm_testing::Seconds;
using alarm_testing::SecondsOf;

REPEAT_PARMS Rule(int type) {
    REPEAT_PARMS r{};
    r.type = type;
    r.forever = 1;
    return r;
}

class AlarmSchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Arms alarm 7 and lets the worker make its first look.
    void Arm(std::int64_t now, std::int64_t next, const REPEAT_PARMS* rule = nullptr) {
        clock.Set(now);
        scheduler.SetAlarm(7, At(next), &port, 42);
        if (rule != nullptr) {
            ASSERT_EQ(scheduler.SetRepeat(7, *rule), 1);
        }
        pause.AwaitLooks(1);
    }
    // Moves the clock and lets the worker look once; the number of posts so far.
    std::size_t LookAt(std::int64_t now) {
        clock.Set(now);
        pause.Step();
        return port.Count();
    }
    CAlarmScheduler::AlarmState State() {
        CAlarmScheduler::AlarmState s;
        EXPECT_TRUE(scheduler.GetAlarm(7, &s));
        return s;
    }

    LockedClock clock;
    SteppedPause pause;
    RecordingPort port;
    CAlarmScheduler scheduler{&clock, &pause};
};

TEST_F(AlarmSchedulerTest, CalendarConversionsAgree) {
    // 1601-01-01 is a Monday; 25 January 2006 a Wednesday; the leap day of 2024 a Thursday.
    struct Case {
        int y, m, d, weekday;
    } cases[] = {{1601, 1, 1, 1}, {1970, 1, 1, 4}, {2006, 1, 25, 3}, {2024, 2, 29, 4}, {2100, 3, 1, 1}};
    for (const auto& c : cases) {
        LocalDateTime t;
        t.year = c.y, t.month = c.m, t.day = c.d, t.hour = 23, t.minute = 59, t.second = 30, t.millisecond = 5;
        const LocalDateTime back = LocalFromFileTime(FileTimeFromLocal(t));
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
        EXPECT_EQ(back.hour * 3600 + back.minute * 60 + back.second, 86370);
        EXPECT_EQ(back.millisecond, 5);
        EXPECT_EQ(back.weekday, c.weekday) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_EQ(SecondsOf(FileTimeValue(At(0))), 0);
}

TEST_F(AlarmSchedulerTest, RuleValidation) {
    auto interval = [](int d, int h, int m, int s, int ms) {
        REPEAT_PARMS r = Rule(0);
        r.days = d, r.hours = h, r.minutes = m, r.seconds = s, r.milliseconds = ms;
        return r;
    };
    REPEAT_PARMS counted = interval(0, 1, 0, 0, 0);
    counted.forever = 0;
    counted.remainingCount = 0;
    REPEAT_PARMS noWeekday = Rule(3);
    REPEAT_PARMS twoWeekday = Rule(3);
    twoWeekday.weekdays[2] = 2;
    REPEAT_PARMS monday = Rule(3);
    monday.weekdays[1] = 1;
    REPEAT_PARMS day32 = Rule(1);
    day32.dayOfMonth = 32;
    REPEAT_PARMS day31 = Rule(1);
    day31.dayOfMonth = 31;
    REPEAT_PARMS lastSaturday = Rule(2);
    lastSaturday.weekOfMonth = 5, lastSaturday.dayOfWeek = 6;
    REPEAT_PARMS sixthWeek = Rule(2);
    sixthWeek.weekOfMonth = 6;
    REPEAT_PARMS other = Rule(9);
    other.days = -5;
    struct Case {
        const char* name;
        REPEAT_PARMS rule;
        bool valid;
    } cases[] = {
        {"all zero", interval(0, 0, 0, 0, 0), false},
        {"25 hours", interval(0, 25, 0, 0, 0), false},
        {"1000 ms", interval(0, 0, 0, 0, 1000), false},
        {"366 days", interval(366, 0, 0, 0, 0), false},
        {"negative minutes", interval(0, 2, -1, 0, 0), false},
        {"1 h 30 min", interval(0, 1, 30, 0, 0), true},
        {"24 h 60 min 60 s", interval(0, 24, 60, 60, 0), true},
        {"no count, not forever", counted, false},
        {"no weekday", noWeekday, false},
        {"weekday flag 2", twoWeekday, false},
        {"monday", monday, true},
        {"day 32", day32, false},
        {"day 31", day31, true},
        {"last saturday", lastSaturday, true},
        {"week 6", sixthWeek, false},
        {"other type unchecked", other, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidRepeatRule(c.rule), c.valid) << c.name;

    // SetRepeat keeps the old rule on refusal and knows no unknown id.
    clock.Set(Seconds(2020, 1, 1));
    scheduler.SetAlarm(7, At(Seconds(2021, 1, 1)), &port, 0);
    EXPECT_EQ(scheduler.SetRepeat(7, monday), 1);
    EXPECT_EQ(scheduler.SetRepeat(7, noWeekday), 0);
    EXPECT_EQ(State().rule.weekdays[1], 1);
    EXPECT_EQ(scheduler.SetRepeat(8, monday), 0);
}

TEST_F(AlarmSchedulerTest, NextTimesByRule) {
    REPEAT_PARMS monday = Rule(3);
    monday.weekdays[1] = 1;
    REPEAT_PARMS day31 = Rule(1);
    day31.dayOfMonth = 31;
    REPEAT_PARMS lastWednesday = Rule(2);
    lastWednesday.weekOfMonth = 5, lastWednesday.dayOfWeek = 3;
    REPEAT_PARMS firstFriday = Rule(2);
    firstFriday.weekOfMonth = 0, firstFriday.dayOfWeek = 5;
    REPEAT_PARMS fifthMonday = Rule(2);
    fifthMonday.weekOfMonth = 4, fifthMonday.dayOfWeek = 1;
    REPEAT_PARMS ninety = Rule(0);
    ninety.hours = 1, ninety.minutes = 30;
    REPEAT_PARMS weekend = Rule(3);
    weekend.weekdays[0] = weekend.weekdays[6] = 1;
    struct Case {
        const char* name;
        REPEAT_PARMS rule;
        std::int64_t next, now, expected;
    } cases[] = {
        // 2 January 2006 is a Monday.
        {"weekly monday", monday, Seconds(2006, 1, 2, 8), Seconds(2006, 1, 2, 8), Seconds(2006, 1, 9, 8)},
        {"weekend from wednesday", weekend, Seconds(2006, 1, 25, 8), Seconds(2006, 1, 25, 8), Seconds(2006, 1, 28, 8)},
        {"day 31 skips february", day31, Seconds(2006, 1, 31, 6), Seconds(2006, 1, 31, 6), Seconds(2006, 3, 31, 6)},
        {"last wednesday", lastWednesday, Seconds(2006, 1, 25, 20), Seconds(2006, 1, 25, 20), Seconds(2006, 2, 22, 20)},
        // July 2022: the 7th is a Friday, and the first Friday.
        {"first friday", firstFriday, Seconds(2022, 6, 3), Seconds(2022, 6, 3), Seconds(2022, 7, 1)},
        {"first friday on the 1st", firstFriday, Seconds(2022, 7, 1), Seconds(2022, 7, 1), Seconds(2022, 8, 5)},
        {"first friday, 7 october", firstFriday, Seconds(2022, 9, 2), Seconds(2022, 9, 2), Seconds(2022, 10, 7)},
        // January 2006 has five Mondays (the 30th); February none; March 2006 none; May 29.
        {"fifth monday", fifthMonday, Seconds(2006, 1, 30), Seconds(2006, 1, 30), Seconds(2006, 5, 29)},
        {"interval after now", ninety, Seconds(2006, 1, 1, 0), Seconds(2006, 1, 1, 4), Seconds(2006, 1, 1, 4, 30)},
        {"interval exactly now", ninety, Seconds(2006, 1, 1, 0), Seconds(2006, 1, 1, 0), Seconds(2006, 1, 1, 1, 30)},
    };
    for (const auto& c : cases) {
        const std::int64_t next = FileTimeValue(At(c.next)), now = FileTimeValue(At(c.now));
        EXPECT_EQ(SecondsOf(NextRuleTime(c.rule, next, now)), c.expected) << c.name;
    }
}

TEST_F(AlarmSchedulerTest, APastAlarmWithoutRepeatNeverFires) {
    const std::int64_t now = Seconds(2010, 5, 5, 12);
    Arm(now, now - 61);
    EXPECT_EQ(port.Count(), 0u);
    EXPECT_FALSE(State().active);
    EXPECT_EQ(LookAt(now + 1), 0u);
    EXPECT_EQ(scheduler.IsRunning(), 1);  // an inactive entry stays in the table
}

TEST_F(AlarmSchedulerTest, AnAlarmOfTheCurrentMinuteFiresAtOnceWithItsIdAndData) {
    const std::int64_t now = Seconds(2010, 5, 5, 12);
    Arm(now, now - 59);
    ASSERT_EQ(port.Count(), 1u);
    EXPECT_EQ(port.posts[0].message, UM_SCHEDULE_ARRIVED);
    EXPECT_EQ(port.posts[0].wParam, 7u);
    EXPECT_EQ(port.posts[0].lParam, 42);
    EXPECT_FALSE(State().active);
}

TEST_F(AlarmSchedulerTest, ACountOfOneFiresTwice) {
    const std::int64_t start = Seconds(2010, 5, 5, 12);
    REPEAT_PARMS r = Rule(0);
    r.forever = 0;
    r.remainingCount = 1;
    r.minutes = 10;
    Arm(start - 5, start, &r);
    EXPECT_EQ(LookAt(start), 1u);
    EXPECT_EQ(SecondsOf(State().next), start + 600);
    EXPECT_EQ(LookAt(start + 600), 2u);
    EXPECT_FALSE(State().active);
    EXPECT_EQ(LookAt(start + 1200), 2u);
}

TEST_F(AlarmSchedulerTest, AnEndTimeEndsTheRepeatsWhateverTheCount) {
    const std::int64_t start = Seconds(2010, 5, 5, 12);
    REPEAT_PARMS r = Rule(0);
    r.forever = 0;
    r.remainingCount = 1;
    r.minutes = 10;
    r.endTime = At(start + 1500);
    Arm(start - 5, start, &r);
    EXPECT_EQ(LookAt(start), 1u);
    EXPECT_EQ(LookAt(start + 600), 2u);
    EXPECT_EQ(State().rule.remainingCount, 1);
    EXPECT_EQ(LookAt(start + 1200), 3u);
    EXPECT_TRUE(State().active);
    EXPECT_EQ(LookAt(start + 1800), 4u);  // fires, then the end has passed
    EXPECT_FALSE(State().active);
}

TEST_F(AlarmSchedulerTest, BeforeMidnightFiresOnceNotAgainAtMidnight) {
    const std::int64_t next = Seconds(2010, 5, 5, 23, 59, 30);
    Arm(next - 100, next);
    EXPECT_EQ(LookAt(next - 1), 0u);
    EXPECT_EQ(LookAt(next), 1u);
    EXPECT_EQ(LookAt(Seconds(2010, 5, 6)), 1u);
    EXPECT_EQ(LookAt(Seconds(2010, 5, 6, 0, 0, 30)), 1u);
}

TEST_F(AlarmSchedulerTest, AMissedRepeatingAlarmMovesOnWithoutFiring) {
    const std::int64_t start = Seconds(2010, 5, 5, 12);
    REPEAT_PARMS r = Rule(0);
    r.hours = 1;
    Arm(start - 5, start, &r);
    EXPECT_EQ(LookAt(start + 2 * 3600 + 300), 0u);
    EXPECT_TRUE(State().active);
    EXPECT_EQ(SecondsOf(State().next), start + 3 * 3600);
    EXPECT_EQ(LookAt(start + 3 * 3600 + 1), 1u);
}

TEST_F(AlarmSchedulerTest, ThePauseShortensInTheMinuteBeforeAnAlarm) {
    const std::int64_t next = Seconds(2010, 5, 5, 12);
    Arm(next - 3600, next);
    EXPECT_EQ(pause.LastPeriod(), 1000);
    LookAt(next - 61);
    EXPECT_EQ(pause.LastPeriod(), 1000);
    LookAt(next - 60);
    EXPECT_EQ(pause.LastPeriod(), 1);
    LookAt(next - 1);
    EXPECT_EQ(pause.LastPeriod(), 1);
    EXPECT_EQ(port.Count(), 0u);
}

TEST_F(AlarmSchedulerTest, ReArmingAnIdMovesItAndKeepsItsRule) {
    const std::int64_t now = Seconds(2010, 5, 5, 12);
    REPEAT_PARMS r = Rule(0);
    r.hours = 2;
    Arm(now, now + 3600, &r);
    scheduler.SetAlarm(7, At(now + 7200), &port, 5);
    EXPECT_EQ(SecondsOf(State().next), now + 7200);
    EXPECT_EQ(State().rule.hours, 2);
    EXPECT_EQ(LookAt(now + 3600), 0u);
    EXPECT_EQ(LookAt(now + 7200), 1u);
    EXPECT_EQ(port.posts[0].lParam, 5);
}

TEST_F(AlarmSchedulerTest, RemovingTheLastAlarmStopsTheWorkerAndArmingRestartsIt) {
    const std::int64_t now = Seconds(2010, 5, 5, 12);
    Arm(now, now + 3600);
    scheduler.SetAlarm(8, At(now + 7200), &port, 0);
    scheduler.RemoveAlarm(99);
    scheduler.RemoveAlarm(7);
    EXPECT_EQ(scheduler.IsRunning(), 1);
    scheduler.RemoveAlarm(8);
    EXPECT_EQ(scheduler.IsRunning(), 0);
    EXPECT_EQ(scheduler.Stop(), 0);

    scheduler.SetAlarm(7, At(now), &port, 1);
    pause.AwaitLooks(2);  // the new worker fired and then looked again
    EXPECT_EQ(port.Count(), 1u);
    EXPECT_EQ(scheduler.Stop(), 1);
    EXPECT_EQ(scheduler.IsRunning(), 0);
    EXPECT_FALSE(State().active);  // Stop keeps the table
}

// The real pause and the system clock: Stop ends a worker that polls every millisecond.
TEST(AlarmSchedulerStop, StopEndsTheMillisecondPolling) {
    SystemClock system;
    CAlarmScheduler scheduler(&system);
    std::int64_t now = 0;
    ASSERT_TRUE(LocalFileTimeNow(system, &now));
    RecordingPort port;
    scheduler.SetAlarm(1, MakeFileTime(now + 30 * kFileTimeSecond), &port, 0);
    EXPECT_EQ(scheduler.IsRunning(), 1);
    EXPECT_EQ(scheduler.Stop(), 1);
    EXPECT_EQ(scheduler.IsRunning(), 0);
    EXPECT_EQ(port.Count(), 0u);
}

}  // namespace
