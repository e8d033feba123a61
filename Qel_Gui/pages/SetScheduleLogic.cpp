/*
 * Holds the rules of the Set Schedule dialog as plain functions over a ScheduleForm, without
 * touching a control. One function derives the enabled states; the others are the steps of OK,
 * which the dialog calls in turn. The two Apply functions write the start and the rule, the Check
 * functions only report a fault, and CommitScheduleForm stores the recent URLs, output name and
 * remaining settings.
 */
#include "SetScheduleLogic.h"

#include "AlarmScheduler.h"
#include "GuiHelpers.h"
#include "RecentUrls.h"
#include "Schedules.h"
#include "SourceDialogLogic.h"

ScheduleEnabling ScheduleEnablingFor(const ScheduleForm& f) {
    ScheduleEnabling e;
    e.dateTime = f.scheduleOn;
    e.repeatCheck = f.scheduleOn;
    // The repeat controls need both checks. With both set and kind 2, the radio buttons, week and
    // weekday are enabled, while unit, day and weekday list stay disabled.
    const bool s = f.scheduleOn && f.repeatOn;
    e.radios = s;
    e.unit = s && f.kind == 0;
    e.day = s && f.kind == 1;
    e.week = s && f.kind == 2;
    e.weekday = s && f.kind == 2;
    e.weekdayList = s && f.kind == 3;
    // The unit rule comes last and alone decides N: a year is always one year (N fixed at 1),
    // any other unit leaves N enabled.
    e.count = f.unit != kUnitYear;
    e.stopMinutes = f.stopAfter;
    return e;
}

ScheduleFault CheckScheduleFileName(const ScheduleForm& f) {
    // Tested first because an empty name has its own fault, which the dialog answers without a
    // message.
    if (f.fileName.empty()) return ScheduleFault::kEmptyFileName;
    if (!IsValidFileName(f.fileName.c_str())) return ScheduleFault::kInvalidFileName;
    return ScheduleFault::kNone;
}

void ApplyScheduleStart(const ScheduleForm& f, GuiSettings* s, FileTime* start) {
    LocalDateTime t;
    t.year = f.year;
    t.month = f.month;
    t.day = f.day;
    t.hour = f.hour;
    t.minute = f.minute;
    t.second = f.second;
    *start = MakeFileTime(FileTimeFromLocal(t));
    // Seconds from midnight: 12:34:56 gives 43200 + 2040 + 56 = 45296. The dialog splits it back
    // the same way on opening.
    s->ScheduleStart = f.hour * 3600 + f.minute * 60 + f.second;
    // Stored in seconds, so 90 minutes become 5400. A cleared check stores 0, which the dialog
    // shows as no limit when it opens again.
    s->ScheduleDuration = f.stopAfter ? f.stopMinutes * 60 : 0;
    const std::string day = gui_detail::FormatText("%d.%d.%d", f.year, f.month, f.day);
    CopySettingText(s->ScheduleStartDay, day.c_str());
    UiTrace(-1, "Set Schedule start time: %s ", day.c_str());
}

// Writes only the fields of the chosen kind; fields of the other kinds keep their earlier values,
// and type tells which ones count.
void ApplyScheduleRule(const ScheduleForm& f, REPEAT_PARMS* r) {
    const int n = f.count;
    switch (f.kind) {
        case 0:
            r->type = 0;
            // Cleared before SetRepeatInterval so that parts of an earlier interval do not remain
            // beside the new one.
            r->days = r->hours = r->minutes = 0;
            SetRepeatInterval(n, f.unit, r);
            switch (f.unit) {
                case 0: UiTrace(-1, "Set Schedule every %d mins ", n); break;
                case 1: UiTrace(-1, "Set Schedule every %d hours ", n); break;
                case 2: UiTrace(-1, "Set Schedule every %d days ", n); break;
                case 3: UiTrace(-1, "Set Schedule every %d weeks ", n); break;
                case 4: UiTrace(-1, "Set Schedule every %d months ", n); break;
                case 5: UiTrace(-1, "Set Schedule every %d years ", n); break;
                default: break;
            }
            break;
        case 1:
            r->type = 1;
            // The row counts from 0 and the rule's day from 1, so row 4 means the 5th.
            r->dayOfMonth = f.dayRow + 1;
            UiTrace(-1, "Set Schedule on %d day every month ", n);
            break;
        case 2:
            r->type = 2;
            r->weekOfMonth = f.weekRow;
            r->dayOfWeek = f.weekdayRow;
            UiTrace(-1, "Set Schedule on No %d week of week %d ", f.weekRow, f.weekdayRow);
            break;
        case 3:
            r->type = 3;
            for (int d = 0; d < 7; ++d) {
                r->weekdays[d] = f.weekdays[d] ? 1 : 0;
                if (f.weekdays[d]) UiTrace(-1, "Set Schedule on week %d ", d);
            }
            break;
        default: break;
    }
    // Has to follow the switch, because -1 must override the type set there. The fields of the
    // kind stay filled in.
    if (!f.repeatOn) {
        r->type = -1;
        UiTrace(-1, "Set Schedule not repeatly ");
    }
}

ScheduleCheck CheckScheduleForm(const ScheduleForm& f) {
    if (f.url.empty()) return {ScheduleFault::kEmptyUrl, 0};
    if (f.stopAfter && f.stopMinutes == 0) return {ScheduleFault::kStopMinutes, kMaxStopMinutesShown};
    if (f.kind == 0) {
        const int n = f.count;
        bool fits = true;
        int bound = 0;
        // Each unit is converted to days and held to about a year. 52 weeks are 364 days and pass,
        // 53 are 371 and fail; 12 months count as 360 and pass, 13 as 390 and fail. bound is the
        // number shown in the message.
        switch (f.unit) {
            case 0: fits = n / 1440 <= 365, bound = 525600; break;
            case 1: fits = n / 24 <= 365, bound = 8760; break;
            case 2: fits = n <= 365, bound = 365; break;
            case 3: fits = n * 7 <= 365, bound = 52; break;
            case 4: fits = n * 30 < 365, bound = 12; break;
            default: return {};  // a year is one year
        }
        if (n <= 0 || !fits) return {ScheduleFault::kCount, bound};
    }
    if (f.kind == 3) {
        bool any = false;
        for (bool d : f.weekdays) any = any || d;
        if (!any) return {ScheduleFault::kNoWeekday, 0};
    }
    return {};
}

void CommitScheduleForm(const ScheduleForm& f, std::vector<std::string>* rows, GuiSettings* s) {
    // Must come first: the extension lookup below reads ScheduleURL[0] after this update.
    CommitRecentRows(*rows, f.url, s->ScheduleURL);

    s->SameNameAsOrginal = 1;
    std::string name = f.fileName;
    std::string extension;
    const std::string urlName = FileNamePartOfUrl(s->ScheduleURL[0]);
    // Only a name without an extension borrows one from the URL: "show" with a URL name of
    // "live.mp3" becomes "show.mp3". If neither has one, the name stays as typed.
    if (!GetFileExtension(name.c_str(), &extension) && GetFileExtension(urlName.c_str(), &extension)) {
        name += "." + extension;
    }
    CopyTextCut(s->OutputFileName, sizeof s->OutputFileName, name);

    s->SetSchedule = f.scheduleOn ? 1 : 0;
    s->SetRepeat = f.repeatOn ? 1 : 0;
    s->RepeatMethod = f.kind;
    s->RepeatInterval = f.count;
    s->IntervalUnit = f.unit;
    // These are the bare list rows, counted from 0, as the dialog selects them again on opening.
    // The rule's dayOfMonth, in contrast, counts from 1.
    s->DayofMonth = f.dayRow;
    s->WeekDayofMonth = f.weekRow;
    s->DayofWeek = f.weekdayRow;
    s->Sunday = f.weekdays[0] ? 1 : 0;
    s->Monday = f.weekdays[1] ? 1 : 0;
    s->Tuesday = f.weekdays[2] ? 1 : 0;
    s->Wednesday = f.weekdays[3] ? 1 : 0;
    s->Thursday = f.weekdays[4] ? 1 : 0;
    s->Friday = f.weekdays[5] ? 1 : 0;
    s->Saturday = f.weekdays[6] ? 1 : 0;
}
