// Calendar and tick time. The calendar is read from the local time at start and then moved on by
// the tick; it is read and written under the layer's lock, so no reader sees half an update.
#include "v_abstm.h"

#include "v_timer.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

constexpr uint16_t kErrMonth = 0x4001;    // a month outside 1..12
constexpr uint16_t kErrNullOut = 0x4005;  // no out record

// Fixed here rather than derived from the configuration; it agrees with the default of 100 ticks
// per second.
constexpr uint64_t kMsPerTick = 10;

// The calendar, guarded by the layer's lock.
VOS_CalendarRecord g_calendar{2000, 4, 26, 12, 0, 0, 3};

// 2000 is a leap year through the 400 rule, while 1900 and 2100 are not.
bool IsLeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t DaysInYear(uint32_t year) { return IsLeapYear(year) ? 366 : 365; }

// Days from uwFromYear-01-01 to the date (negative before it).
int64_t DaysSince(uint16_t uwFromYear, uint16_t uwYear, uint8_t ucMonth, uint8_t ucDay) {
    int64_t days = 0;
    // At most one of the two year loops runs: this one for later years, the next for earlier ones.
    // The month and day are then added forward from the start of uwYear in both cases.
    for (uint32_t y = uwFromYear; y < uwYear; ++y) days += DaysInYear(y);
    for (uint32_t y = uwYear; y < uwFromYear; ++y) days -= DaysInYear(y);
    for (uint8_t m = 1; m < ucMonth && m <= 12; ++m) days += VOS_DaysInMonth(uwYear, m);
    days += static_cast<int64_t>(ucDay) - 1;
    return days;
}

// Reads the local date and time into the calendar (under the lock).
void ReadLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // On failure the calendar keeps the values it had.
    if (!localtime_r(&now, &local)) return;
    // The C library counts years from 1900 and months from 0, hence the two offsets.
    g_calendar.uwYear = static_cast<uint16_t>(local.tm_year + 1900);
    g_calendar.ucMonth = static_cast<uint8_t>(local.tm_mon + 1);
    g_calendar.ucDay = static_cast<uint8_t>(local.tm_mday);
    g_calendar.ucHour = static_cast<uint8_t>(local.tm_hour);
    g_calendar.ucMinute = static_cast<uint8_t>(local.tm_min);
    g_calendar.ucSecond = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // leap second
    g_calendar.ucWeek = VOS_CalendarWeekday(g_calendar.uwYear, g_calendar.ucMonth, g_calendar.ucDay);
}

// Either pointer may be null; that half is then dropped without an error.
void Split64(uint64_t value, uint32_t* pulHigh, uint32_t* pulLow) {
    if (pulHigh) *pulHigh = static_cast<uint32_t>(value >> 32);
    if (pulLow) *pulLow = static_cast<uint32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------- date rules

uint8_t VOS_DaysInMonth(uint16_t uwYear, uint8_t ucMonth) {
    switch (ucMonth) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
        case 4: case 6: case 9: case 11: return 30;
        case 2: return IsLeapYear(uwYear) ? 29 : 28;
        default:
            VOS_RECORD(VOS_MID_CALENDAR, kErrMonth);
            return 31;
    }
}

uint8_t VOS_CalendarWeekday(uint16_t uwYear, uint8_t ucMonth, uint8_t ucDay) {
    // 1980-01-01 was a Tuesday (2).
    const int64_t days = DaysSince(1980, uwYear, ucMonth, ucDay);
    // The inner steps bring a negative remainder into 0..6. 1979-12-31 is day -1, which becomes 6
    // and then 1, a Monday; 2000-04-26 is day 7421, which gives 3, a Wednesday.
    return static_cast<uint8_t>(((days % 7 + 7) % 7 + 2) % 7);
}

// ---------------------------------------------------------------- the calendar

VOS_ErrorCode VOS_CalendarInit() {
    VOS_LockGuard guard;
    // Set first so that the calendar holds a valid date even if the local time cannot be read.
    g_calendar = VOS_CalendarRecord{2000, 4, 26, 12, 0, 0, 3};
    ReadLocalTime();
    return VOS_OK;
}

void VOS_CalendarReadLocal() {
    VOS_LockGuard guard;
    ReadLocalTime();
}

void VOS_CalendarSet(const VOS_CalendarRecord& stCalendar) {
    VOS_LockGuard guard;
    g_calendar = stCalendar;
    // The caller's ucWeek is replaced; the other fields are stored as given, without a range
    // check.
    g_calendar.ucWeek = VOS_CalendarWeekday(stCalendar.uwYear, stCalendar.ucMonth, stCalendar.ucDay);
}

void VOS_CalendarAdvanceSecond() {
    VOS_LockGuard guard;
    VOS_CalendarRecord& c = g_calendar;
    // Each return ends the carry at the first field that does not overflow. 2000-12-31 23:59:59
    // runs through all of them to 2001-01-01 00:00:00.
    if (++c.ucSecond < 60) return;
    c.ucSecond = 0;
    if (++c.ucMinute < 60) return;
    c.ucMinute = 0;
    if (++c.ucHour < 24) return;
    c.ucHour = 0;
    c.ucWeek = static_cast<uint8_t>((c.ucWeek + 1) % 7);
    // The month's length must be looked up before month or year move on: 28 February is followed
    // by the 29th in 2000 but by 1 March in 2001.
    if (++c.ucDay <= VOS_DaysInMonth(c.uwYear, c.ucMonth)) return;
    c.ucDay = 1;
    if (++c.ucMonth <= 12) return;
    c.ucMonth = 1;
    ++c.uwYear;
}

VOS_ErrorCode VOS_GetCalendar(VOS_CalendarRecord* pstCalendar) {
    if (!pstCalendar) return VOS_FAIL(VOS_MID_CALENDAR, kErrNullOut);
    VOS_LockGuard guard;
    *pstCalendar = g_calendar;
    return VOS_OK;
}

VOS_ErrorCode VOS_GetDateTime(VOS_Date* pstDate, VOS_Time* pstTime, uint32_t* pulMs) {
    if (!pstDate && !pstTime && !pulMs) return VOS_FAIL(VOS_MID_CALENDAR, kErrNullOut);
    // One hold of the lock covers all the outputs, so a date from before midnight cannot be paired
    // with a time from after it.
    VOS_LockGuard guard;
    if (pstDate) *pstDate = VOS_Date{g_calendar.uwYear, g_calendar.ucMonth, g_calendar.ucDay};
    if (pstTime) *pstTime = VOS_Time{g_calendar.ucHour, g_calendar.ucMinute, g_calendar.ucSecond};
    if (pulMs) *pulMs = static_cast<uint32_t>(VOS_TickSubSecond() * kMsPerTick);
    return VOS_OK;
}

VOS_ErrorCode VOS_GetSecsSince1970(uint32_t* pulHigh, uint32_t* pulLow) {
    VOS_CalendarRecord c{};
    {
        // The lock is held just for the copy; the day count then works on a consistent snapshot
        // without blocking the tick.
        VOS_LockGuard guard;
        c = g_calendar;
    }
    uint64_t days = 0;
    // A year before 1970 adds no days here, so the result does not go negative.
    for (uint32_t y = 1970; y < c.uwYear; ++y) days += DaysInYear(y);
    for (uint8_t m = 1; m < c.ucMonth && m <= 12; ++m) days += VOS_DaysInMonth(c.uwYear, m);
    // A day of 0 counts as the first, since the unsigned subtraction would otherwise wrap.
    days += c.ucDay > 0 ? c.ucDay - 1u : 0u;
    // The 64-bit day count keeps the whole sum in 64 bits. 1970-01-02 00:00:01 gives 86401.
    const uint64_t secs = ((days * 24 + c.ucHour) * 60 + c.ucMinute) * 60 + c.ucSecond;
    Split64(secs, pulHigh, pulLow);
    return VOS_OK;
}

// ---------------------------------------------------------------- tick time

VOS_ErrorCode VOS_GetTickTimeMs(uint32_t* pulHigh, uint32_t* pulLow) {
    // The low word alone wraps after about 49.7 days, so longer spans need both words.
    Split64(VOS_TickTotal() * kMsPerTick, pulHigh, pulLow);
    return VOS_OK;
}

// At 10 ms a tick this wraps after about 497 days; unsigned subtraction of two counts still gives
// the right distance across one wrap.
uint32_t VOS_GetTickCount() { return static_cast<uint32_t>(VOS_TickTotal()); }

// Blocks the thread for at least ulMs. A caller holding the layer's lock would keep it throughout
// the sleep and stall every other user of the tables.
VOS_ErrorCode VOS_TaskDelay(uint32_t ulMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ulMs));
    return VOS_OK;
}
