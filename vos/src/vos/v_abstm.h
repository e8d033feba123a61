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

VOS_ErrorCode VOS_GetTickTimeMs(uint32_t* pulHigh, uint32_t* pulLow);
VOS_ErrorCode VOS_GetSecsSince1970(uint32_t* pulHigh, uint32_t* pulLow);
VOS_ErrorCode VOS_TaskDelay(uint32_t ulMs);
VOS_ErrorCode VOS_GetCalendar(VOS_CalendarRecord* pstCalendar);
VOS_ErrorCode VOS_GetDateTime(VOS_Date* pstDate, VOS_Time* pstTime, uint32_t* pulMs);
uint32_t VOS_GetTickCount();

// ---------------------------------------------------------------- layer-internal

// Start step 6 (calendar part): 2000-04-26 12:00:00, then the local date and time.
VOS_ErrorCode VOS_CalendarInit();
// Start step 13: read the local date and time again (the weekday is kept).
void VOS_CalendarReadLocal();
// One second of the calendar (from the tick processing).
void VOS_CalendarAdvanceSecond();
// Sets the calendar (tests).
void VOS_CalendarSet(const VOS_CalendarRecord& stCalendar);
