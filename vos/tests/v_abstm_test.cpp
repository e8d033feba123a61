/*
 * Checks the calendar by setting dates, moving them on by single seconds or by timer ticks, and
 * comparing the result with fixed rows and with the C library. The fixture starts the tick counter
 * and feeds it a fake millisecond clock, so ticks pass without real waiting: VOS_TimerProc takes
 * in the clock, and VOS_TickProcess then turns the due ticks into calendar seconds. The calendar
 * is shared state, so tests set a date before they depend on it. One test lets a second thread
 * read while the date keeps changing.
 */
#include "vos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <random>
#include <thread>

namespace {

VOS_CalendarRecord Cal(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
    // The weekday is left at 0, because VOS_CalendarSet works it out from the date and
    // SameDateTime ignores it.
    return VOS_CalendarRecord{y, mo, d, h, mi, s, 0};
}

VOS_CalendarRecord Now() {
    VOS_CalendarRecord c{};
    EXPECT_EQ(VOS_GetCalendar(&c), VOS_OK);
    return c;
}

uint64_t Secs1970() {
    uint32_t high = 0, low = 0;
    EXPECT_EQ(VOS_GetSecsSince1970(&high, &low), VOS_OK);
    return (uint64_t{high} << 32) | low;
}

// The local wall clock as seconds since 1970 counted in local time.
int64_t LocalSecsNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // timegm reads the fields as if they were UTC, which keeps the zone offset in the count: 09:00
    // in a zone one hour ahead counts as 09:00, not 08:00. This matches the calendar, which holds
    // local time.
    return static_cast<int64_t>(timegm(&local));
}

::testing::AssertionResult SameDateTime(const VOS_CalendarRecord& a, const VOS_CalendarRecord& b) {
    if (a.uwYear == b.uwYear && a.ucMonth == b.ucMonth && a.ucDay == b.ucDay && a.ucHour == b.ucHour &&
        a.ucMinute == b.ucMinute && a.ucSecond == b.ucSecond)
        return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u vs %04u-%02u-%02u %02u:%02u:%02u", a.uwYear,
                  a.ucMonth, a.ucDay, a.ucHour, a.ucMinute, a.ucSecond, b.uwYear, b.ucMonth, b.ucDay, b.ucHour,
                  b.ucMinute, b.ucSecond);
    return ::testing::AssertionFailure() << text;
}

class Calendar : public ::testing::Test {
protected:
    void SetUp() override {
        VOS_BuildTables();
        VOS_TickInit();
        // This first call sets the starting time, so the 5,000,000 ms already on the fake clock do
        // not come out as ticks later.
        VOS_TimerProc(m_nowMs);
    }

    // k ticks of a fake clock, then one processing.
    uint32_t Tick(uint32_t k) {
        // A tick is 10 ms. The ull factor keeps the product in 64 bits, which
        // TickTimeInMilliseconds needs for nearly 500,000,000 ticks at once.
        m_nowMs += 10ull * k;
        VOS_TimerProc(m_nowMs);
        return VOS_TickProcess();
    }

    uint64_t m_nowMs = 5'000'000;
};

TEST_F(Calendar, OneSecondRollsOver) {
    const struct {
        VOS_CalendarRecord from, to;
    } rows[] = {
        {Cal(2008, 11, 20, 10, 20, 30), Cal(2008, 11, 20, 10, 20, 31)},
        {Cal(2008, 11, 20, 10, 20, 59), Cal(2008, 11, 20, 10, 21, 0)},
        {Cal(2008, 11, 20, 10, 59, 59), Cal(2008, 11, 20, 11, 0, 0)},
        {Cal(2008, 11, 20, 23, 59, 59), Cal(2008, 11, 21, 0, 0, 0)},
        {Cal(2008, 1, 31, 23, 59, 59), Cal(2008, 2, 1, 0, 0, 0)},
        {Cal(2008, 4, 30, 23, 59, 59), Cal(2008, 5, 1, 0, 0, 0)},
        {Cal(2008, 11, 30, 23, 59, 59), Cal(2008, 12, 1, 0, 0, 0)},
        {Cal(2008, 12, 31, 23, 59, 59), Cal(2009, 1, 1, 0, 0, 0)},
        {Cal(2000, 2, 28, 23, 59, 59), Cal(2000, 2, 29, 0, 0, 0)},  // leap: divisible by 400
        {Cal(2000, 2, 29, 23, 59, 59), Cal(2000, 3, 1, 0, 0, 0)},
        {Cal(1900, 2, 28, 23, 59, 59), Cal(1900, 3, 1, 0, 0, 0)},   // not leap: by 100
        {Cal(2004, 2, 28, 23, 59, 59), Cal(2004, 2, 29, 0, 0, 0)},  // leap: by 4
        {Cal(2100, 2, 28, 23, 59, 59), Cal(2100, 3, 1, 0, 0, 0)},
        {Cal(2009, 2, 28, 23, 59, 59), Cal(2009, 3, 1, 0, 0, 0)},
    };
    for (const auto& row : rows) {
        VOS_CalendarSet(row.from);
        const uint8_t week = Now().ucWeek;
        VOS_CalendarAdvanceSecond();
        const VOS_CalendarRecord got = Now();
        EXPECT_TRUE(SameDateTime(got, row.to));
        const bool newDay = row.to.ucDay != row.from.ucDay;
        // The weekday runs from 0 for Sunday to 6 for Saturday and wraps by the modulo. The next
        // check compares this stepped value with one computed from the date alone.
        EXPECT_EQ(got.ucWeek, newDay ? (week + 1) % 7 : week);
        EXPECT_EQ(got.ucWeek, VOS_CalendarWeekday(got.uwYear, got.ucMonth, got.ucDay));
    }
}

TEST_F(Calendar, DaysInMonth) {
    const uint8_t common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint8_t m = 1; m <= 12; ++m) EXPECT_EQ(VOS_DaysInMonth(2009, m), common[m - 1]) << int(m);
    const struct {
        uint16_t year;
        uint8_t february;
    } years[] = {{2000, 29}, {1900, 28}, {2004, 29}, {2100, 28}, {2001, 28}, {2400, 29}};
    for (const auto& y : years) EXPECT_EQ(VOS_DaysInMonth(y.year, 2), y.february) << y.year;

    // A month outside 1..12 counts 31 days and records an error of the calendar.
    VOS_ErrLogInit(2);
    // Months 0 and 13 lie just outside the range. The log was started anew above, so its count of
    // 2 belongs to these two calls.
    EXPECT_EQ(VOS_DaysInMonth(2009, 0), 31);
    EXPECT_EQ(VOS_DaysInMonth(2009, 13), 31);
    ASSERT_EQ(VOS_ErrLogCount(), 2u);
    VOS_ErrorRecord rec{};
    ASSERT_EQ(VOS_ErrLogSnapshot(&rec, 1), 1u);
    const uint32_t moduleBase = rec.ulModuleBase;  // packed field: read by value
    EXPECT_EQ(moduleBase, 0x20000700u);
}

TEST_F(Calendar, Weekday) {
    const struct {
        uint16_t y;
        uint8_t m, d, week;
    } rows[] = {
        {2008, 11, 20, 4}, {1980, 1, 1, 2}, {1980, 1, 6, 0}, {1979, 12, 31, 1},
        {1970, 1, 1, 4},   {2000, 1, 1, 6}, {2000, 4, 26, 3}, {2024, 2, 29, 4},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(VOS_CalendarWeekday(r.y, r.m, r.d), r.week) << r.y << "-" << int(r.m) << "-" << int(r.d);
        VOS_CalendarSet(Cal(r.y, r.m, r.d, 8, 0, 0));
        EXPECT_EQ(Now().ucWeek, r.week);
    }
}

TEST_F(Calendar, SecondsSince1970) {
    const struct {
        VOS_CalendarRecord cal;
        uint64_t secs;
    } rows[] = {
        {Cal(1970, 1, 1, 0, 0, 0), 0},
        {Cal(1970, 1, 2, 0, 0, 0), 86400},
        {Cal(2000, 3, 1, 0, 0, 0), 951868800},
        {Cal(2038, 1, 19, 3, 14, 8), 0x80000000ull},
        {Cal(2106, 2, 7, 6, 28, 16), 0x100000000ull},  // needs the high word
    };
    for (const auto& row : rows) {
        VOS_CalendarSet(row.cal);
        // All ones in both words show that a zero result is really written: the first row expects
        // 0 and 0, the last expects 1 and 0.
        uint32_t high = 0xFFFFFFFFu, low = 0xFFFFFFFFu;
        ASSERT_EQ(VOS_GetSecsSince1970(&high, &low), VOS_OK);
        EXPECT_EQ(high, static_cast<uint32_t>(row.secs >> 32));
        EXPECT_EQ(low, static_cast<uint32_t>(row.secs));
    }
    // Random dates against the C library's count.
    std::mt19937 rng(1970);
    for (int i = 0; i < 500; ++i) {
        std::tm t{};
        // Years run from 1970 to 2169, which takes in 2100, a common year, and counts beyond 32
        // bits.
        t.tm_year = 70 + static_cast<int>(rng() % 200);
        t.tm_mon = static_cast<int>(rng() % 12);
        // Days stop at 28, so the date exists in any month and timegm has nothing to normalise.
        t.tm_mday = 1 + static_cast<int>(rng() % 28);
        t.tm_hour = static_cast<int>(rng() % 24);
        t.tm_min = static_cast<int>(rng() % 60);
        t.tm_sec = static_cast<int>(rng() % 60);
        VOS_CalendarSet(Cal(static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint8_t>(t.tm_mon + 1),
                            static_cast<uint8_t>(t.tm_mday), static_cast<uint8_t>(t.tm_hour),
                            static_cast<uint8_t>(t.tm_min), static_cast<uint8_t>(t.tm_sec)));
        // timegm also fills in t.tm_wday, so it has to run before the weekday is compared below.
        const int64_t expected = timegm(&t);
        ASSERT_EQ(Secs1970(), static_cast<uint64_t>(expected));
        EXPECT_EQ(Now().ucWeek, t.tm_wday);
    }
}

TEST_F(Calendar, ReadsTheLocalTime) {
    // A date far in the past makes sure that the match below comes from VOS_CalendarInit and not
    // from an earlier value.
    VOS_CalendarSet(Cal(1999, 1, 1, 0, 0, 0));
    // The clock may move on during the call, so the result is bracketed between readings taken
    // before and after it.
    const int64_t before = LocalSecsNow();
    ASSERT_EQ(VOS_CalendarInit(), VOS_OK);
    const int64_t after = LocalSecsNow();
    EXPECT_GE(static_cast<int64_t>(Secs1970()), before);
    EXPECT_LE(static_cast<int64_t>(Secs1970()), after);
    const VOS_CalendarRecord c = Now();
    EXPECT_EQ(c.ucWeek, VOS_CalendarWeekday(c.uwYear, c.ucMonth, c.ucDay));

    VOS_CalendarSet(Cal(1999, 1, 1, 0, 0, 0));
    const int64_t before2 = LocalSecsNow();
    VOS_CalendarReadLocal();
    EXPECT_GE(static_cast<int64_t>(Secs1970()), before2);
    EXPECT_LE(static_cast<int64_t>(Secs1970()), LocalSecsNow());
}

TEST_F(Calendar, TicksMoveTheCalendarByWholeSeconds) {
    VOS_CalendarSet(Cal(2008, 11, 20, 23, 59, 58));
    // 99 ticks are 990 ms, short of a whole second, so the date holds still and the rest appears
    // as milliseconds.
    for (int i = 0; i < 99; ++i) ASSERT_EQ(Tick(1), 1u);
    EXPECT_TRUE(SameDateTime(Now(), Cal(2008, 11, 20, 23, 59, 58)));
    VOS_Time time{};
    uint32_t ms = 0;
    ASSERT_EQ(VOS_GetDateTime(nullptr, &time, &ms), VOS_OK);
    EXPECT_EQ(time.ucSecond, 58);
    EXPECT_EQ(ms, 990u);
    ASSERT_EQ(Tick(1), 1u);
    EXPECT_TRUE(SameDateTime(Now(), Cal(2008, 11, 20, 23, 59, 59)));

    // A stall: 250 ticks processed at once move it two seconds and leave 50 ticks (500 ms).
    ASSERT_EQ(Tick(250), 250u);
    EXPECT_TRUE(SameDateTime(Now(), Cal(2008, 11, 21, 0, 0, 1)));
    EXPECT_EQ(Now().ucWeek, 5);
    EXPECT_EQ(VOS_TickSubSecond(), 50u);
    ASSERT_EQ(VOS_GetDateTime(nullptr, nullptr, &ms), VOS_OK);
    EXPECT_EQ(ms, 500u);
}

TEST_F(Calendar, TickTimeInMilliseconds) {
    ASSERT_EQ(Tick(360000), 360000u);
    uint32_t high = 0xFFFFFFFFu, low = 0;
    ASSERT_EQ(VOS_GetTickTimeMs(&high, &low), VOS_OK);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 3600000u);
    EXPECT_EQ(VOS_GetTickCount(), 360000u);

    // 500,000,000 ticks are 5,000,000,000 ms: beyond 32 bits.
    ASSERT_EQ(Tick(500'000'000 - 360000), 500'000'000u - 360000);
    ASSERT_EQ(VOS_GetTickTimeMs(&high, &low), VOS_OK);
    // The high word is 1 here and the low word 705,032,704.
    EXPECT_EQ((uint64_t{high} << 32) | low, 5'000'000'000ull);
}

TEST_F(Calendar, NullOutArguments) {
    VOS_CalendarSet(Cal(2008, 11, 20, 10, 20, 30));
    EXPECT_EQ(VOS_GetDateTime(nullptr, nullptr, nullptr), 0x20000705u);
    EXPECT_EQ(VOS_GetCalendar(nullptr), 0x20000705u);
    VOS_Date date{};
    VOS_Time time{};
    uint32_t ms = 12345;
    EXPECT_EQ(VOS_GetDateTime(&date, nullptr, nullptr), VOS_OK);
    EXPECT_EQ(date.uwYear, 2008);
    EXPECT_EQ(date.ucMonth, 11);
    EXPECT_EQ(date.ucDay, 20);
    EXPECT_EQ(VOS_GetDateTime(nullptr, &time, nullptr), VOS_OK);
    EXPECT_EQ(time.ucHour, 10);
    EXPECT_EQ(time.ucMinute, 20);
    EXPECT_EQ(time.ucSecond, 30);
    EXPECT_EQ(VOS_GetDateTime(nullptr, nullptr, &ms), VOS_OK);
    // No tick has run since SetUp, so the sub-second part is 0, and the 12345 must have been
    // overwritten.
    EXPECT_EQ(ms, 0u);
}

// Readers on other threads see either the old or the new date, never a mixture, while the tick
// side rolls the calendar over a year end again and again.
TEST_F(Calendar, ReadersNeverSeeATornDate) {
    const VOS_CalendarRecord before = Cal(2008, 12, 31, 23, 59, 59);
    const VOS_CalendarRecord after = Cal(2009, 1, 1, 0, 0, 0);
    // Set before the reader starts, or its first read could find another test's date and count it
    // as torn.
    VOS_CalendarSet(before);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            VOS_CalendarRecord c{};
            VOS_GetCalendar(&c);
            VOS_Date d{};
            VOS_Time t{};
            // Date and time go to two structures but have to come from the same moment, so they
            // are joined in c2 and judged as one.
            VOS_GetDateTime(&d, &t, nullptr);
            const VOS_CalendarRecord c2{d.uwYear, d.ucMonth, d.ucDay, t.ucHour, t.ucMinute, t.ucSecond, 0};
            for (const VOS_CalendarRecord& x : {c, c2})
                if (!SameDateTime(x, before) && !SameDateTime(x, after)) ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // During the loop the calendar holds either before or after, moving back by this call and
        // forward by the next.
        VOS_CalendarSet(before);
        VOS_CalendarAdvanceSecond();
    }
    // The reader loops until it sees this flag, so it must be set before join; torn is final once
    // join returns.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
