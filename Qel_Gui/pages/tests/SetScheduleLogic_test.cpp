/*
 * Checks the schedule rules without any window, by passing filled forms to free functions. The
 * path is that of the dialog's OK: the form is checked for faults, turned into a repeat rule and a
 * start time, and finally committed to the settings. A separate function derives from the same
 * form which controls are enabled. Each step can be tested alone because it works on the form and
 * the objects passed to it, here often the global settings.
 */
#include "SetScheduleLogic.h"

#include <gtest/gtest.h>

#include "AlarmScheduler.h"
#include "PagesTestSupport.h"

namespace {

using Rows = std::vector<std::string>;

class SetScheduleLogicTest : public pages_testing::PagesTest {};

// Builds a form that repeats every n units, with a URL and a file name already valid. Tests change
// one or two fields of it, so a fault can be traced to the field they changed.
ScheduleForm Interval(int n, int unit) {
    ScheduleForm f;
    f.url = "http://h/a.mp3";
    f.fileName = "a.mp3";
    f.scheduleOn = f.repeatOn = true;
    f.kind = 0;
    f.count = n;
    f.unit = unit;
    return f;
}

// Each unit is tried at its limit and just above it. The limits of the first three units all equal
// 365 days: 525600 minutes, 8760 hours or 365 days, and the refused 527040 and 8784 are one day
// more. Zero and negative counts are refused with the same upper bound reported. A year accepts a
// count of 0, since its count is not checked.
TEST_F(SetScheduleLogicTest, IntervalBoundsOfOk) {
    struct Case {
        int n, unit;
        ScheduleFault fault;
        int bound;
    } cases[] = {
        {525600, 0, ScheduleFault::kNone, 0},      {527040, 0, ScheduleFault::kCount, 525600},
        {8760, 1, ScheduleFault::kNone, 0},        {8784, 1, ScheduleFault::kCount, 8760},
        {365, 2, ScheduleFault::kNone, 0},         {366, 2, ScheduleFault::kCount, 365},
        {52, 3, ScheduleFault::kNone, 0},          {53, 3, ScheduleFault::kCount, 52},
        {12, 4, ScheduleFault::kNone, 0},          {13, 4, ScheduleFault::kCount, 12},
        {0, 2, ScheduleFault::kCount, 365},        {-3, 0, ScheduleFault::kCount, 525600},
        {0, kUnitYear, ScheduleFault::kNone, 0},
    };
    for (const auto& c : cases) {
        const ScheduleCheck check = CheckScheduleForm(Interval(c.n, c.unit));
        EXPECT_EQ(check.fault, c.fault) << c.n << " unit " << c.unit;
        EXPECT_EQ(check.bound, c.bound) << c.n << " unit " << c.unit;
    }
}

// The first fault found is the one reported. The form without a URL also has zero stop minutes and
// a count of 13 months, yet the empty URL wins; once a URL is present, the stop minutes win over
// the count.
TEST_F(SetScheduleLogicTest, OtherChecksOfOkInTheirOrder) {
    ScheduleForm noUrl = Interval(13, 4);
    noUrl.url.clear();
    noUrl.stopAfter = true;
    ScheduleForm zeroMinutes = Interval(13, 4);
    zeroMinutes.stopAfter = true;
    ScheduleForm noWeekday = Interval(1, 0);
    noWeekday.kind = 3;
    ScheduleForm monday = noWeekday;
    monday.weekdays[1] = true;
    // With no kind chosen even a count of 0 passes, because the count matters for the interval
    // kind alone.
    ScheduleForm noKind = Interval(0, 0);
    noKind.kind = -1;
    EXPECT_EQ(CheckScheduleForm(noUrl).fault, ScheduleFault::kEmptyUrl);
    EXPECT_EQ(CheckScheduleForm(zeroMinutes).fault, ScheduleFault::kStopMinutes);
    EXPECT_EQ(CheckScheduleForm(zeroMinutes).bound, 999999);
    EXPECT_EQ(CheckScheduleForm(noWeekday).fault, ScheduleFault::kNoWeekday);
    EXPECT_EQ(CheckScheduleForm(monday).fault, ScheduleFault::kNone);
    EXPECT_EQ(CheckScheduleForm(noKind).fault, ScheduleFault::kNone);

    ScheduleForm name = Interval(1, 0);
    name.fileName.clear();
    EXPECT_EQ(CheckScheduleFileName(name), ScheduleFault::kEmptyFileName);
    name.fileName = "a:b";
    EXPECT_EQ(CheckScheduleFileName(name), ScheduleFault::kInvalidFileName);
    // A space inside the name is allowed, whereas the colon above is not.
    name.fileName = "a b.mp3";
    EXPECT_EQ(CheckScheduleFileName(name), ScheduleFault::kNone);
}

TEST_F(SetScheduleLogicTest, TheRuleByKind) {
    REPEAT_PARMS r{};
    r.remainingCount = 4;
    // The nines are leftovers that the rule has to overwrite. The remaining count of 4 must
    // survive every call, which the last check confirms.
    r.days = 9, r.hours = 9, r.minutes = 9;
    ApplyScheduleRule(Interval(90, 0), &r);
    EXPECT_EQ((std::vector<int>{r.type, r.days, r.hours, r.minutes, r.remainingCount}), (std::vector<int>{0, 0, 1, 30, 4}));
    // 1500 minutes are split into 1 day (1440), 1 hour (60) and 0 minutes, and 3 weeks below
    // become 21 days.
    ApplyScheduleRule(Interval(1500, 0), &r);
    EXPECT_EQ((std::vector<int>{r.days, r.hours, r.minutes}), (std::vector<int>{1, 1, 0}));
    ApplyScheduleRule(Interval(3, 3), &r);
    EXPECT_EQ((std::vector<int>{r.days, r.hours, r.minutes}), (std::vector<int>{21, 0, 0}));
    EXPECT_EQ(pages_testing::TraceLines().back().second, "UI Trace: Set Schedule every 3 weeks ");

    ScheduleForm day = Interval(1, 0);
    day.kind = 1;
    // Rows count from 0 and days from 1, so row 30 means day 31.
    day.dayRow = 30;
    ApplyScheduleRule(day, &r);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.dayOfMonth, 31);

    ScheduleForm week = day;
    // Unlike the day row, the week and weekday rows go into the rule without an offset.
    week.kind = 2, week.weekRow = 5, week.weekdayRow = 3;
    ApplyScheduleRule(week, &r);
    EXPECT_EQ((std::vector<int>{r.type, r.weekOfMonth, r.dayOfWeek}), (std::vector<int>{2, 5, 3}));

    ScheduleForm days = day;
    days.kind = 3;
    // The first and last flags are set to show that all seven are copied in order, with nothing
    // shifted.
    days.weekdays[0] = days.weekdays[6] = true;
    ApplyScheduleRule(days, &r);
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ((std::vector<int>(r.weekdays, r.weekdays + 7)), (std::vector<int>{1, 0, 0, 0, 0, 0, 1}));

    // Repeat Every unchecked: no repeat, whatever the kind.
    for (int kind = -1; kind <= 3; ++kind) {
        ScheduleForm once = days;
        once.kind = kind;
        once.repeatOn = false;
        ApplyScheduleRule(once, &r);
        EXPECT_EQ(r.type, -1) << kind;
    }
    EXPECT_EQ(r.remainingCount, 4);
}

TEST_F(SetScheduleLogicTest, TheStartTimeAndItsSettings) {
    ScheduleForm f = Interval(1, 0);
    f.year = 2008, f.month = 11, f.day = 20, f.hour = 21, f.minute = 5, f.second = 7;
    f.stopAfter = true;
    f.stopMinutes = 45;
    FileTime start{};
    ApplyScheduleStart(f, &g_GuiSettings, &start);
    const LocalDateTime t = LocalFromFileTime(FileTimeValue(start));
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
              (std::vector<int>{2008, 11, 20, 21, 5, 7, 0}));
    // The start is stored as seconds since midnight: 21:05:07 is 75600 + 300 + 7 = 75907.
    EXPECT_EQ(+g_GuiSettings.ScheduleStart, 21 * 3600 + 5 * 60 + 7);
    EXPECT_EQ(+g_GuiSettings.ScheduleDuration, 2700);
    EXPECT_STREQ(g_GuiSettings.ScheduleStartDay, "2008.11.20");
    // Applying the form again without a stop has to clear the earlier 2700 seconds, or the old
    // limit would stay in force.
    f.stopAfter = false;
    ApplyScheduleStart(f, &g_GuiSettings, &start);
    EXPECT_EQ(+g_GuiSettings.ScheduleDuration, 0);
}

// A name without an extension takes the one in the URL, with the query cut off first. A URL ending
// in a slash has none to give, so the name stays as typed, and a name with its own extension keeps
// it.
TEST_F(SetScheduleLogicTest, CommitKeepsTheUrlFirstAndCompletesTheFileName) {
    struct Case {
        const char* url;
        const char* name;
        const char* stored;
    } cases[] = {
        {"http://h/live/show.wma", "evening", "evening.wma"},
        {"http://h/live/show.wma?x=1", "evening", "evening.wma"},
        {"http://h/live/", "evening", "evening"},
        {"http://h/live/show.wma", "evening.mp3", "evening.mp3"},
    };
    for (const auto& c : cases) {
        // The slots and rows are filled afresh for each case because every commit moves the older
        // URLs down by one.
        std::strcpy(g_GuiSettings.ScheduleURL[0], "http://old/1");
        std::strcpy(g_GuiSettings.ScheduleURL[1], "http://old/2");
        Rows rows = {"http://old/1", "http://old/2"};
        ScheduleForm f = Interval(2, 1);
        f.url = c.url;
        f.fileName = c.name;
        CommitScheduleForm(f, &rows, &g_GuiSettings);
        EXPECT_STREQ(g_GuiSettings.OutputFileName, c.stored) << c.url;
        EXPECT_STREQ(g_GuiSettings.ScheduleURL[0], c.url);
        EXPECT_STREQ(g_GuiSettings.ScheduleURL[2], "http://old/2");
        EXPECT_EQ(+g_GuiSettings.SameNameAsOrginal, 1);
    }
    // These values come from the last commit, but every case uses the same interval of 2 with unit
    // 1, so any of them would give the same result.
    EXPECT_EQ((std::vector<int>{g_GuiSettings.SetSchedule, g_GuiSettings.SetRepeat, g_GuiSettings.RepeatMethod,
                                g_GuiSettings.RepeatInterval, g_GuiSettings.IntervalUnit}),
              (std::vector<int>{1, 1, 0, 2, 1}));
}

TEST_F(SetScheduleLogicTest, EnablingFollowsTheChecksTheKindAndTheUnit) {
    ScheduleForm off = Interval(3, 0);
    off.scheduleOn = false;
    const ScheduleEnabling e0 = ScheduleEnablingFor(off);
    // With the schedule off, everything checked here is disabled, although the form still asks for
    // a repeat.
    EXPECT_FALSE(e0.dateTime || e0.repeatCheck || e0.radios || e0.unit || e0.day);

    ScheduleForm noRepeat = Interval(3, 0);
    noRepeat.repeatOn = false;
    const ScheduleEnabling e1 = ScheduleEnablingFor(noRepeat);
    EXPECT_TRUE(e1.dateTime && e1.repeatCheck);
    EXPECT_FALSE(e1.radios || e1.unit);

    // Each kind enables its own group of inputs and disables the other groups. The week kind owns
    // two controls, the week and the weekday.
    struct Case {
        int kind;
        bool unit, day, week, weekdayList;
    } cases[] = {{0, true, false, false, false}, {1, false, true, false, false}, {2, false, false, true, false},
                 {3, false, false, false, true}};
    for (const auto& c : cases) {
        ScheduleForm f = Interval(3, 0);
        f.kind = c.kind;
        const ScheduleEnabling e = ScheduleEnablingFor(f);
        EXPECT_TRUE(e.radios);
        EXPECT_EQ(e.unit, c.unit) << c.kind;
        EXPECT_EQ(e.day, c.day) << c.kind;
        EXPECT_EQ(e.week && e.weekday, c.week) << c.kind;
        EXPECT_EQ(e.weekdayList, c.weekdayList) << c.kind;
    }
    // The year disables the count even though the interval kind is active.
    EXPECT_FALSE(ScheduleEnablingFor(Interval(3, kUnitYear)).count);
    ScheduleForm stop = Interval(3, 0);
    stop.stopAfter = true;
    EXPECT_TRUE(ScheduleEnablingFor(stop).stopMinutes);
    EXPECT_FALSE(ScheduleEnablingFor(Interval(3, 0)).stopMinutes);
}

}  // namespace
