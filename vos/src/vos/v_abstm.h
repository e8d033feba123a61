// Calendar and tick time.
#pragma once

#include "v_base.h"

struct VOS_CalendarRecord {
    uint16_t uwYear;
    uint8_t ucMonth;   // 1..12
    uint8_t ucDay;     // 1..31
    uint8_t ucHour;    // 0..23
    uint8_t ucMinute;  // 0..59
    uint8_t ucSecond;  // 0..59
    uint8_t ucWeek;    // 0..6, 0 Sunday
};

struct VOS_Date {
    uint16_t uwYear;
    uint8_t ucMonth;
    uint8_t ucDay;
};

struct VOS_Time {
    uint8_t ucHour;
    uint8_t ucMinute;
    uint8_t ucSecond;
};

// Milliseconds of the ticks since start, split into two 32-bit words.
VOS_ErrorCode VOS_GetTickTimeMs(uint32_t* pulHigh, uint32_t* pulLow);
// The calendar (local time) as seconds since 1970-01-01 00:00:00, split into two 32-bit words.
VOS_ErrorCode VOS_GetSecsSince1970(uint32_t* pulHigh, uint32_t* pulLow);
// Suspends the calling thread for ulMs milliseconds.
VOS_ErrorCode VOS_TaskDelay(uint32_t ulMs);
// 0, or 0x20000705 for a null record.
VOS_ErrorCode VOS_GetCalendar(VOS_CalendarRecord* pstCalendar);
// Any of the three may be null: 0, or 0x20000705 when all are. pulMs: ms within the second.
VOS_ErrorCode VOS_GetDateTime(VOS_Date* pstDate, VOS_Time* pstTime, uint32_t* pulMs);
// Ticks since start (the low 32 bits).
uint32_t VOS_GetTickCount();

// ---------------------------------------------------------------- layer-internal

// Start step 6 (calendar part): 2000-04-26 12:00:00, then the local date and time.
VOS_ErrorCode VOS_CalendarInit();
// Start step 13: read the local date and time again.
void VOS_CalendarReadLocal();
// One second of the calendar (from the tick processing).
void VOS_CalendarAdvanceSecond();
// Sets the calendar's date and time (tests); the weekday is computed from the date.
void VOS_CalendarSet(const VOS_CalendarRecord& stCalendar);
// Days of a month (a month outside 1..12 records an error and counts 31), and the weekday of a
// date (0 Sunday).
uint8_t VOS_DaysInMonth(uint16_t uwYear, uint8_t ucMonth);
uint8_t VOS_CalendarWeekday(uint16_t uwYear, uint8_t ucMonth, uint8_t ucDay);
