// Calendar and tick time.
// (Interim: a calendar that stands still at 2000-04-26 12:00:00 and a tick count of 0.)
#include "v_abstm.h"

VOS_ErrorCode VOS_GetCalendar(VOS_CalendarRecord* pstCalendar) {
    if (!pstCalendar) return VOS_ErrorCodeOf(VOS_MID_CALENDAR, 5);
    *pstCalendar = VOS_CalendarRecord{2000, 4, 26, 12, 0, 0, 3};
    return VOS_OK;
}

uint32_t VOS_GetTickCount() { return 0; }
