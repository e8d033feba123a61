/*
 * Turns the schedule settings into a repeat rule and a first start time, arms alarms from them and
 * reacts when one arrives. RepeatParmsFromSettings fills the two globals that SetSchedule later
 * reads, so it has to run before the main schedule is armed. SetSchedulePlus takes rule and time
 * from a list entry instead, and both arm through Arm. An arriving alarm replaces the source list
 * with the scheduled URL and marks the job to start by itself. Shutdown runs an external command
 * and waits for its exit status.
 */
#include "Schedules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "QelCoreApi.h"

extern char** environ;

// Expands to two arguments, so a format using it needs `%s` and `%u` together, in that order.
#define TRACE_AT __FILE_NAME__, static_cast<unsigned>(__LINE__)

REPEAT_PARMS g_RepeatParms{};
FileTime g_ScheduleStartTime{};

namespace {

constexpr unsigned kMbIconError = 0x10;

}  // namespace

// Splits the count into days, hours and minutes: 1570 minutes become 1 day, 2 hours and 10
// minutes, and 50 hours become 2 days and 2 hours.
bool SetRepeatInterval(int n, int unit, REPEAT_PARMS* r) {
    switch (unit) {
        case 0:
            r->days = n / 1440;
            r->hours = n / 60 % 24;
            r->minutes = n % 60;
            break;
        case 1:
            r->days = n / 24;
            r->hours = n % 24;
            r->minutes = 0;
            break;
        // From here on only the days are set; hours and minutes keep what the caller put there,
        // which is why RepeatParmsFromSettings passes a zeroed rule. Months and years are fixed
        // lengths, not calendar ones: 2 months give 60 days.
        case 2: r->days = n; break;
        case 3: r->days = 7 * n; break;
        case 4: r->days = 30 * n; break;
        case 5: r->days = 365 * n; break;
        default: return false;
    }
    r->seconds = 0;
    r->milliseconds = 0;
    return true;
}

void RepeatParmsFromSettings(const GuiSettings& s, Clock* clock) {
    REPEAT_PARMS r{};
    r.remainingCount = 1;
    r.forever = 1;
    switch (s.RepeatMethod) {
        case 0:
            r.type = 0;
            SetRepeatInterval(s.RepeatInterval, s.IntervalUnit, &r);
            break;
        case 1:
            r.type = 1;
            // The setting counts from zero, the rule from one: 0 means the 1st.
            r.dayOfMonth = s.DayofMonth + 1;
            break;
        case 2:
            r.type = 2;
            r.weekOfMonth = s.WeekDayofMonth;
            r.dayOfWeek = s.DayofWeek;
            break;
        case 3: {
            r.type = 3;
            // Sunday comes first, at index 0; the copy needs `weekdays` to have this same layout
            // of seven 32-bit values.
            const std::int32_t days[7] = {s.Sunday, s.Monday, s.Tuesday, s.Wednesday, s.Thursday, s.Friday, s.Saturday};
            std::memcpy(r.weekdays, days, sizeof days);
            break;
        }
        default: r.type = 0; break;
    }
    // Must follow the switch, since it overrides the type chosen there when repeating is off.
    if (s.SetRepeat == 0) r.type = -1;
    // Stored before the clock is read: if that fails, the new rule is in place and the previous
    // start time remains.
    g_RepeatParms = r;

    SystemClock system;
    Clock* source = clock != nullptr ? clock : g_GuiServices.clock != nullptr ? g_GuiServices.clock : &system;
    std::int64_t now = 0;
    if (!LocalFileTimeNow(*source, &now)) return;
    LocalDateTime start = LocalFromFileTime(now);
    const std::int32_t seconds = s.ScheduleStart;
    // Seconds since midnight: 30930 gives 08:35:30. The hour wraps without moving the date, so
    // 90000 gives 01:00:00 today. A time already past today is stored as it is.
    start.hour = seconds / 3600 % 24;
    start.minute = seconds / 60 % 60;
    start.second = seconds % 60;
    start.millisecond = 0;
    g_ScheduleStartTime = MakeFileTime(FileTimeFromLocal(start));
}

// ---- shutdown ----

bool SystemdPcShutdown::PowerOff() {
    std::vector<char*> argv = {const_cast<char*>(program_.c_str()), const_cast<char*>("poweroff"), nullptr};
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so any nonzero value means that no child was
    // started.
    if (posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    pid_t done;
    // A signal can interrupt the wait; retrying collects the child's status. The calling thread
    // blocks until the child exits.
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- handlers ----

ScheduleHandlers::ScheduleHandlers(MainView& view, DownloadJob& job, SourceLoader& sources, CAlarmScheduler& alarms,
                                   MainWindowPort& window, PcShutdown& shutdown)
    : view_(view), job_(job), sources_(sources), alarms_(alarms), window_(window), shutdown_(shutdown) {}

int ScheduleHandlers::MainAlarmId() {
    // A separate flag records the draw because 0 may itself be a drawn id. The id then stays the
    // same, so a later arming or removal reaches the same alarm.
    if (!haveMainAlarmId_) {
        mainAlarmId_ = g_QelApi.RAND32 != nullptr ? static_cast<int>(g_QelApi.RAND32()) : 1;
        haveMainAlarmId_ = true;
    }
    return mainAlarmId_;
}

// The alarm is set first because the rule is attached to it by id. A refused rule takes the alarm
// away again, so none stays behind without its repeat rule.
void ScheduleHandlers::Arm(int id, const FileTime& start, const REPEAT_PARMS& rule) {
    alarms_.SetAlarm(id, start, &window_, 0);
    if (alarms_.SetRepeat(id, rule) == 0) {
        alarms_.RemoveAlarm(id);
        ShowAppMessageBox(kMbIconError, "%s", kInvalidRepeatParmsMessage);
    }
}

void ScheduleHandlers::SetSchedule() {
    UiTrace(4, "Key: SetSchedule enter. %s(%u)", TRACE_AT);
    if (alarms_.IsRunning()) {
        UiTrace(4, "Key: alarm is armed, stop it before set schedule. %s(%u)", TRACE_AT);
        alarms_.Stop();
    }
    UiTrace(4, "Key: schedule params: iSchedule:%d; repeat type:%d .", g_GuiSettings.SetSchedule, g_RepeatParms.type);
    if (g_GuiSettings.SetSchedule == 0) {
        alarms_.RemoveAlarm(MainAlarmId());
        return;
    }
    Arm(MainAlarmId(), g_ScheduleStartTime, g_RepeatParms);
}

void ScheduleHandlers::SetSchedulePlus(std::uintptr_t index) {
    UiTrace(4, "Key: SetSchedulePlus enter. %s(%u)", TRACE_AT);
    // The index refers to the list as it is when the message is handled; one past the end is
    // ignored.
    if (index >= g_Schedulers.size()) return;
    const ScheduleEntry& entry = g_Schedulers[index];
    UiTrace(4, "Key: schedule params: iSchedule:%d; repeat type:%d .", entry.active, entry.repeatRule.type);
    const int id = static_cast<int>(entry.id);
    if (entry.active != 0) {
        Arm(id, entry.nextStart, entry.repeatRule);
    } else {
        alarms_.RemoveAlarm(id);
    }
}

void ScheduleHandlers::ScheduleArrived(std::uintptr_t, std::intptr_t) {
    UiTrace(4, "Key: ScheduleArrived enter. %s(%u)", TRACE_AT);
    const int state = view_.GetRunState();
    // A loaded source counts as idle and is replaced. While a source is being probed or a job is
    // active, the occurrence is skipped and the lists stay untouched.
    if (g_GuiSettings.SetSchedule != 0 && (state == MainView::kReady || state == MainView::kLoaded)) {
        UiTrace(-1, "Arrived on schedule. ");
        g_SourceList.clear();
        g_ParsedUrls.clear();
        const char* url = g_GuiSettings.ScheduleURL[0];
        // With an empty URL nothing is added, yet the information request below is still sent,
        // with the lists cleared.
        if (url[0] != '\0') sources_.AddSource(url);
        view_.SendPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
        job_.autoStart = 2;
    } else {
        UiTrace(-1, "Arrived on schedule, but ripper is not idle or loaded. ");
    }
    view_.Repaint();
}

void ScheduleHandlers::OnShutdownPC() {
    UiTrace(4, "Key: OnShutdownPC enter . %s(%u)", TRACE_AT);
    // Zero and negative values both mean that shutdown is off.
    if (g_GuiSettings.AutoShutdown <= 0) return;
    UiTrace(-1, "Shut down PC now.");
    // The settings are saved before the request: once the system goes down the program may be
    // ended at any moment.
    SaveGuiSettings(&g_GuiSettings);
    if (!shutdown_.PowerOff()) std::fputs("systemctl poweroff\n", stderr);
}
