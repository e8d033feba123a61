// The window-free rules of the "Set Schedule" dialog: which controls are enabled, the checks of
// OK, and what OK writes into the settings, the main schedule's rule and its start time.
#pragma once

#include <string>
#include <vector>

#include "GlobalLists.h"
#include "GuiSettings.h"

// The dialog's values as read from its controls.
struct ScheduleForm {
    std::string url;
    std::string fileName;
    bool scheduleOn = false;
    bool repeatOn = false;
    int kind = -1;  // 0 every N units, 1 day of month, 2 n-th weekday, 3 chosen weekdays, -1 none
    int count = 1;  // N
    int unit = 0;   // row of the unit combo: 0 minutes .. 5 year
    int dayRow = 0, weekRow = 0, weekdayRow = 0;
    bool weekdays[7] = {};  // Sunday .. Saturday
    bool stopAfter = false;
    int stopMinutes = 0;
    int year = 1601, month = 1, day = 1;   // the date picker
    int hour = 0, minute = 0, second = 0;  // the time picker
};

inline constexpr int kUnitYear = 5;
inline constexpr int kMaxStopMinutesShown = 999999;

// The enabled state of the controls that depend on the checks, the repeat kind and the unit.
struct ScheduleEnabling {
    bool dateTime = false, repeatCheck = false, radios = false;
    bool count = false, unit = false, day = false, week = false, weekday = false, weekdayList = false;
    bool stopMinutes = false;
};
ScheduleEnabling ScheduleEnablingFor(const ScheduleForm& form);

// The first fault of OK's checks.
enum class ScheduleFault {
    kNone,
    kEmptyFileName,    // focus to the file name, no message
    kInvalidFileName,  // the invalid-name message, focus to the file name
    kEmptyUrl,         // focus to the URL
    kStopMinutes,      // "Please input ..." with `bound`, focus to the minutes
    kCount,            // "Please input ..." with `bound`, focus to N
    kNoWeekday,        // no message
};
struct ScheduleCheck {
    ScheduleFault fault = ScheduleFault::kNone;
    int bound = 0;
};

// Step 1 of OK: the file name.
ScheduleFault CheckScheduleFileName(const ScheduleForm& form);
// Step 2: the start time into `start` and ScheduleStart, ScheduleDuration, ScheduleStartDay.
void ApplyScheduleStart(const ScheduleForm& form, GuiSettings* settings, FileTime* start);
// Step 3: the rule's type and its kind's fields (count, forever and end time stay as they are).
void ApplyScheduleRule(const ScheduleForm& form, REPEAT_PARMS* rule);
// Step 4: the checks of URL, length, interval and weekdays.
ScheduleCheck CheckScheduleForm(const ScheduleForm& form);
// Steps 5 to 7: the recent schedule URLs (`rows`, the combo's rows, updated too), the output
// name and the schedule settings.
void CommitScheduleForm(const ScheduleForm& form, std::vector<std::string>* rows, GuiSettings* settings);
