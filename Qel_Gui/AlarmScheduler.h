// CAlarmScheduler: alarms at local wall-clock times with repeat rules (REPEAT_PARMS), watched by
// one worker thread that posts UM_SCHEDULE_ARRIVED (wParam the alarm id, lParam the user data)
// to the alarm's window when an alarm falls due.
//
// The worker looks at the table once a second, and every millisecond during the minute before
// an alarm. An alarm is due from its next time up to one minute after it; an alarm found later
// than that was missed: it is moved on by its rule without firing. Times are FILETIME values of
// local time (100 ns units since 1601).
//
// The GUI thread arms, removes and stops; the worker fires and reschedules. The table lock
// guards the table and the flags, the repeat lock the repeat rules; the table lock is always
// taken first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineCallbacks.h"
#include "GlobalLists.h"
#include "GuiServices.h"

// ---- local times as FILETIME values ----

inline constexpr std::int64_t kFileTimeSecond = 10000000;
inline constexpr std::int64_t kFileTimeMinute = 60 * kFileTimeSecond;
inline constexpr std::int64_t kFileTimeDay = 864000000000;

struct LocalDateTime {
    int year = 1601, month = 1, day = 1;  // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 1;                      // 0 Sunday .. 6 Saturday (ignored on input)
};

inline std::int64_t FileTimeValue(const FileTime& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}
inline FileTime MakeFileTime(std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    return FileTime{static_cast<std::uint32_t>(v & 0xFFFFFFFFu), static_cast<std::uint32_t>(v >> 32)};
}

std::int64_t FileTimeFromLocal(const LocalDateTime& local);
LocalDateTime LocalFromFileTime(std::int64_t value);
// The local time of the clock (seconds since 1970, UTC) as a FILETIME value; false when the
// calendar conversion failed.
bool LocalFileTimeNow(Clock& clock, std::int64_t* out);

// ---- the worker's pause ----

// The worker's wait between two looks at the table, and the stop event that ends it early.
class AlarmPause {
public:
    virtual ~AlarmPause() = default;
    // Waits `milliseconds`, or less once the stop event is set (then returns at once).
    virtual void Wait(int milliseconds) = 0;
    // Sets the stop event (manual reset: it stays set).
    virtual void SignalStop() = 0;
    virtual void ResetStop() = 0;
};

// The real pause: a timed wait on a condition.
class TimedAlarmPause final : public AlarmPause {
public:
    void Wait(int milliseconds) override;
    void SignalStop() override;
    void ResetStop() override;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// ---- the scheduler ----

class CAlarmScheduler {
public:
    // Time from `clock` (null: g_GuiServices.clock, or the system clock when that is null too);
    // the pause from `pause` (null: the real timed pause).
    explicit CAlarmScheduler(Clock* clock = nullptr, AlarmPause* pause = nullptr);
    ~CAlarmScheduler();
    CAlarmScheduler(const CAlarmScheduler&) = delete;
    CAlarmScheduler& operator=(const CAlarmScheduler&) = delete;

    // Arms alarm `id` for `next` (local time), posting to `window` with `userData`. A new id gets
    // a rule that fires once; an existing id keeps its rule and becomes active again. Starts the
    // worker when it does not run. Returns 1.
    int SetAlarm(int id, FileTime next, MainWindowPort* window, int userData);
    // 1 when the rule is valid and now the alarm's rule; 0 for an unknown id or an invalid rule
    // (the alarm keeps its old rule).
    int SetRepeat(int id, const REPEAT_PARMS& rule);
    // Removes the alarm; the worker stops when the table becomes empty. Unknown ids change nothing.
    void RemoveAlarm(int id);
    // 0 when the worker does not run; else ends it, waits for it and returns 1. The table is kept.
    int Stop();
    int IsRunning();

    // What the table holds of an alarm (for the callers' checks): false for an unknown id.
    struct AlarmState {
        bool active = false;
        std::int64_t next = 0;
        REPEAT_PARMS rule{};
    };
    bool GetAlarm(int id, AlarmState* out);

private:
    struct AlarmEntry {
        int id;
        int userData;
        MainWindowPort* window;
        std::int64_t next;  // local time
        REPEAT_PARMS rule;
        int active;
    };

    void Worker();
    // Under the table lock.
    int FindDue(std::int64_t now);
    bool AnyDueAt(std::int64_t t) const;
    void FireAndReschedule(std::size_t index, std::int64_t now);
    // Under the table lock; takes the repeat lock. True when the alarm stays armed.
    bool MoveToNextOccurrence(AlarmEntry& entry, std::int64_t now);
    bool Now(std::int64_t* out);
    void StopWorker(std::unique_lock<std::mutex>& tableLock);

    Clock* clock_;
    SystemClock systemClock_;
    std::unique_ptr<TimedAlarmPause> ownPause_;
    AlarmPause* pause_;
    std::mutex tableLock_;
    std::mutex repeatLock_;
    bool stop_ = false;
    bool running_ = false;
    std::thread worker_;
    std::vector<AlarmEntry> table_;
};

// True when the rule passes the checks of SetRepeat.
bool IsValidRepeatRule(const REPEAT_PARMS& rule);
// The next time of a rule from `next`, with `now` the current local time: type 0 the first step
// of the interval after now, 1 to 3 the next matching day at the same time of day; other types
// give `next` unchanged.
std::int64_t NextRuleTime(const REPEAT_PARMS& rule, std::int64_t next, std::int64_t now);
