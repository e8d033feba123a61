// Recording on a schedule: the main schedule of the settings as a repeat rule and a start time,
// its alarm and those of the schedule list in the main window's alarm scheduler, the start of
// the scheduled recording when an alarm arrives, and the PC shutdown after the last source.
//
// Every handler runs on the GUI thread, as the handler of the main window's private message.
#pragma once

#include <cstdint>
#include <string>

#include "AlarmScheduler.h"
#include "DownloadJobs.h"
#include "GlobalLists.h"
#include "GuiSettings.h"
#include "MainView.h"
#include "SourceLoading.h"

// The repeat rule and the first occurrence (local time) of the main schedule.
extern REPEAT_PARMS g_RepeatParms;
extern FileTime g_ScheduleStartTime;

inline constexpr const char kInvalidRepeatParmsMessage[] =
    "Error: there is at least one invalid item in the\nREPEAT_PARMS structure.";

// The interval of a rule of type 0 from a count of units (0 minutes, 1 hours, 2 days, 3 weeks,
// 4 months, 5 years); false for another unit (the interval is left as it is).
bool SetRepeatInterval(int count, int unit, REPEAT_PARMS* rule);

// Fills g_RepeatParms and g_ScheduleStartTime from the schedule settings: the start is today
// (by `clock`; null: g_GuiServices.clock or the system clock) at ScheduleStart.
void RepeatParmsFromSettings(const GuiSettings& settings, Clock* clock = nullptr);

// Switches the computer off.
class PcShutdown {
public:
    virtual ~PcShutdown() = default;
    // True when the system accepted the request.
    virtual bool PowerOff() = 0;
};

// The real form: `systemctl poweroff`, started with an argument vector (never a shell); true
// when it exited with status 0.
class SystemdPcShutdown final : public PcShutdown {
public:
    explicit SystemdPcShutdown(std::string program = "systemctl") : program_(std::move(program)) {}
    bool PowerOff() override;

private:
    std::string program_;
};

class ScheduleHandlers {
public:
    // `window` is where the alarms post UM_SCHEDULE_ARRIVED (the main window's port).
    ScheduleHandlers(MainView& view, DownloadJob& job, SourceLoader& sources, CAlarmScheduler& alarms,
                     MainWindowPort& window, PcShutdown& shutdown);

    // UM_SET_SCHEDULE: arms the main schedule's alarm, or removes it when SetSchedule is off.
    void SetSchedule();
    // UM_SET_SCHEDULE_PLUS: arms or removes the alarm of g_Schedulers[index].
    void SetSchedulePlus(std::uintptr_t index);
    // UM_SCHEDULE_ARRIVED: loads ScheduleURL0 and lets the download start by itself.
    void ScheduleArrived(std::uintptr_t alarmId, std::intptr_t userData);
    // UM_SHUTDOWN_PC: switches the computer off when AutoShutdown is set.
    void OnShutdownPC();

    // The main schedule's alarm id: drawn from Qel_RAND32 on the first arming (1 without it).
    int MainAlarmId();

private:
    void Arm(int id, const FileTime& start, const REPEAT_PARMS& rule);

    MainView& view_;
    DownloadJob& job_;
    SourceLoader& sources_;
    CAlarmScheduler& alarms_;
    MainWindowPort& window_;
    PcShutdown& shutdown_;
    int mainAlarmId_ = 0;
    bool haveMainAlarmId_ = false;
};
