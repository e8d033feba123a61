/*
 * Keeps a table of alarms that one worker thread watches, together with the calendar arithmetic
 * the alarms need. Times are plain 64-bit counts, split into a date only where a rule has to match
 * a day. SetAlarm fills the table and starts the worker, which loops over Now, FindDue and
 * FireAndReschedule; MoveToNextOccurrence then asks NextRuleTime for the following time or lets
 * the alarm go inactive. A stop uses two signals: stop_, read under the table lock, and the
 * pause's stop event, which cuts the wait short.
 */
#include "AlarmScheduler.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include "GuiHelpers.h"

namespace {

// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as months of the year before, so a leap day is the last day of
    // its shifted year and needs no special case.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to land in the 400-year
    // era below.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the year counted from 1 March: March becomes month 0 and February month 11. 1 January
    // gives (153 * 10 + 2) / 5 = 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 counted from 0000-03-01,
    // so that date comes out as 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same eras and the same years that begin in March.
void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The corrections take the leap days out before dividing by 365; without them the last days of
    // an era would fall into a year that does not exist.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// Rounds down where plain division rounds toward zero: -1 over a day gives -1, not 0, so times
// before 1601 still get a time of day that is not negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// 0 Sunday .. 6 Saturday of a day counted from 1601-01-01 (a Monday).
int WeekdayOfDay(std::int64_t days1601) { return static_cast<int>((days1601 % 7 + 7 + 1) % 7); }

int DayOfMonth(std::int64_t value) { return LocalFromFileTime(value).day; }
int Weekday(std::int64_t value) { return LocalFromFileTime(value).weekday; }

// The cast on days makes the whole sum 64-bit; 365 days in milliseconds is already beyond 32 bits.
// The last factor turns milliseconds into 100 ns units.
std::int64_t IntervalUnits(const REPEAT_PARMS& r) {
    return ((((static_cast<std::int64_t>(r.days) * 24 + r.hours) * 60 + r.minutes) * 60 + r.seconds) * 1000 +
            r.milliseconds) *
           10000;
}

// Enough days to find any valid day of a month or weekday of a month.
constexpr int kMaxDaySteps = 800;

}  // namespace

std::int64_t FileTimeFromLocal(const LocalDateTime& t) {
    const std::int64_t days = DaysFromCivil(t.year, t.month, t.day) + kDays1601To1970;
    const std::int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return seconds * kFileTimeSecond + static_cast<std::int64_t>(t.millisecond) * 10000;
}

// The inverse of FileTimeFromLocal down to the millisecond; finer units are dropped.
LocalDateTime LocalFromFileTime(std::int64_t value) {
    LocalDateTime t;
    const std::int64_t days = FloorDiv(value, kFileTimeDay);
    const std::int64_t rest = value - days * kFileTimeDay;
    CivilFromDays(days - kDays1601To1970, &t.year, &t.month, &t.day);
    const std::int64_t seconds = rest / kFileTimeSecond;
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    t.millisecond = static_cast<int>(rest % kFileTimeSecond / 10000);
    t.weekday = WeekdayOfDay(days);
    return t;
}

bool LocalFileTimeNow(Clock& clock, std::int64_t* out) {
    const auto seconds = static_cast<std::time_t>(clock.Now());
    std::tm tm{};
    errno = 0;
    if (localtime_r(&seconds, &tm) == nullptr) {
        // The trace always carries a non-zero code: 1 stands in when the failed call left errno at
        // 0.
        const unsigned error = errno != 0 ? static_cast<unsigned>(errno) : 1u;
        UiTrace(-1, "Could not convert system time to file time. (hr=%#X)", 0x80070000u | (error & 0xFFFFu));
        return false;
    }
    // Milliseconds keep their default of 0, so the result is a whole second.
    LocalDateTime local;
    local.year = tm.tm_year + 1900;
    local.month = tm.tm_mon + 1;
    local.day = tm.tm_mday;
    local.hour = tm.tm_hour;
    local.minute = tm.tm_min;
    local.second = tm.tm_sec;
    *out = FileTimeFromLocal(local);
    return true;
}

// ---- rules ----

bool IsValidRepeatRule(const REPEAT_PARMS& r) {
    // A rule of types 0 to 3 must be able to repeat, either by a count or forever.
    const bool counted = r.remainingCount != 0 || r.forever != 0;
    switch (r.type) {
        case 0:
            return r.days >= 0 && r.days <= 365 && r.hours >= 0 && r.hours <= 24 && r.minutes >= 0 &&
                   r.minutes <= 60 && r.seconds >= 0 && r.seconds <= 60 && r.milliseconds >= 0 &&
                   r.milliseconds <= 999 && r.days + r.hours + r.minutes + r.seconds + r.milliseconds != 0 && counted;
        case 1:
            return r.dayOfMonth >= 1 && r.dayOfMonth <= 31 && counted;
        case 2:
            return r.weekOfMonth >= 0 && r.weekOfMonth <= 5 && r.dayOfWeek >= 0 && r.dayOfWeek <= 6 && counted;
        case 3: {
            bool any = false;
            for (int d = 0; d < 7; ++d) {
                // Each flag must be exactly 0 or 1; another value rejects the rule even when a
                // valid day came before it.
                const std::int32_t flag = r.weekdays[d];
                if (flag != 0 && flag != 1) return false;
                any = any || flag == 1;
            }
            return any && counted;
        }
        // Other types pass unchecked, among them -1, which MoveToNextOccurrence treats as no
        // repeat.
        default:
            return true;
    }
}

std::int64_t NextRuleTime(const REPEAT_PARMS& r, std::int64_t next, std::int64_t now) {
    switch (r.type) {
        case 0: {
            // The result is strictly after now. With next 100, step 100 and now 350 it is 100 + (2
            // + 1) * 100 = 400; with now equal to next it is 200. A step of 0 returns early,
            // before it could divide.
            const std::int64_t step = IntervalUnits(r);
            if (step <= 0 || next > now) return next;
            // The first step after now, counted instead of added one at a time.
            return next + ((now - next) / step + 1) * step;
        }
        case 1: {
            std::int64_t t = next;
            for (int i = 0; i < kMaxDaySteps; ++i) {
                // The search begins the day after next, so the day just used is not found again.
                // Months without the wanted day are passed over: day 31 goes from 31 March to 31
                // May.
                t += kFileTimeDay;
                if (DayOfMonth(t) == r.dayOfMonth) return t;
            }
            return next;
        }
        case 2: {
            std::int64_t t = next;
            std::int64_t candidate = 0;
            bool haveCandidate = false;
            for (int i = 0; i < kMaxDaySteps; ++i) {
                t += kFileTimeDay;
                const LocalDateTime d = LocalFromFileTime(t);
                // Week 5 means the last such weekday of the month, known only once the next month
                // begins. From Friday 29 January 2021, 1 February has no candidate yet; the
                // Fridays of February replace one another until 1 March returns the 26th.
                if (r.weekOfMonth == 5) {
                    if (d.day == 1 && haveCandidate) return candidate;
                    if (d.weekday == r.dayOfWeek) {
                        candidate = t;
                        haveCandidate = true;
                    }
                } else if (d.weekday == r.dayOfWeek && (d.day - 1) / 7 == r.weekOfMonth) {
                    return t;
                }
            }
            return next;
        }
        case 3: {
            // The flags are tried from the day after now, and count 7 is the weekday of now
            // itself. On a Wednesday with only Monday set, tomorrow is 4 and count 5 reaches flag
            // 1, which gives next plus 5 days.
            const int tomorrow = (Weekday(now) + 1) % 7;
            for (int count = 1; count <= 7; ++count) {
                if (r.weekdays[(tomorrow + count - 1) % 7] == 1) return next + count * kFileTimeDay;
            }
            return next;
        }
        default:
            return next;
    }
}

// ---- the pause ----

void TimedAlarmPause::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a stop signalled before the wait began still
    // ends it, and a spurious wake-up does not.
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stop_; });
}

void TimedAlarmPause::SignalStop() {
    {
        // The flag changes under the mutex, so it cannot slip in between a waiter's test and its
        // sleep and leave the wake-up unseen.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void TimedAlarmPause::ResetStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
}

// ---- the scheduler ----

CAlarmScheduler::CAlarmScheduler(Clock* clock, AlarmPause* pause) : clock_(clock), pause_(pause) {
    // A pause handed in stays the caller's and must outlive the scheduler, whose destructor may
    // still signal it.
    if (pause_ == nullptr) {
        ownPause_ = std::make_unique<TimedAlarmPause>();
        pause_ = ownPause_.get();
    }
}

// Joins the worker first: destroying a std::thread that is still joinable ends the program.
CAlarmScheduler::~CAlarmScheduler() { Stop(); }

bool CAlarmScheduler::Now(std::int64_t* out) {
    // Looked up at every call, so a clock put into g_GuiServices later is used from the next look
    // on.
    Clock* clock = clock_ != nullptr ? clock_ : g_GuiServices.clock;
    return LocalFileTimeNow(clock != nullptr ? *clock : systemClock_, out);
}

int CAlarmScheduler::SetAlarm(int id, FileTime next, MainWindowPort* window, int userData) {
    std::unique_lock<std::mutex> lock(tableLock_);
    bool found = false;
    for (AlarmEntry& e : table_) {
        if (e.id != id) continue;
        e.next = FileTimeValue(next);
        e.window = window;
        e.userData = userData;
        e.active = 1;
        found = true;
        break;
    }
    if (!found) {
        AlarmEntry e{};
        e.id = id;
        e.userData = userData;
        e.window = window;
        e.next = FileTimeValue(next);
        e.rule = REPEAT_PARMS{};  // type 0, no count, not forever: fires once
        e.active = 1;
        table_.push_back(e);
    }
    if (!running_) {
        // Joining under the table lock cannot hang here: clearing running_ is the worker's last
        // act under that lock.
        if (worker_.joinable()) worker_.join();  // a worker that ended on its own
        running_ = true;
        stop_ = false;
        worker_ = std::thread(&CAlarmScheduler::Worker, this);
    }
    return 1;
}

// Changes the rule only; the time already set stays, and the new rule counts from the next
// reschedule.
int CAlarmScheduler::SetRepeat(int id, const REPEAT_PARMS& rule) {
    std::lock_guard<std::mutex> lock(tableLock_);
    for (AlarmEntry& e : table_) {
        if (e.id != id) continue;
        if (!IsValidRepeatRule(rule)) return 0;
        std::lock_guard<std::mutex> repeat(repeatLock_);
        e.rule = rule;
        return 1;
    }
    return 0;
}

void CAlarmScheduler::RemoveAlarm(int id) {
    std::unique_lock<std::mutex> lock(tableLock_);
    for (auto it = table_.begin(); it != table_.end(); ++it) {
        if (it->id != id) continue;
        table_.erase(it);
        if (table_.empty()) StopWorker(lock);
        return;
    }
}

int CAlarmScheduler::Stop() {
    std::unique_lock<std::mutex> lock(tableLock_);
    if (!running_) {
        lock.unlock();
        if (worker_.joinable()) worker_.join();
        return 0;
    }
    StopWorker(lock);
    return 1;
}

// Called with the table lock held and returns with it held, but releases it in between, so
// iterators and references into the table must not be used afterwards. The worker clears running_
// itself.
void CAlarmScheduler::StopWorker(std::unique_lock<std::mutex>& lock) {
    if (!running_) return;
    stop_ = true;
    pause_->SignalStop();
    // The worker takes the table lock: never wait for it while holding the lock.
    lock.unlock();
    if (worker_.joinable()) worker_.join();
    lock.lock();
    stop_ = false;
}

int CAlarmScheduler::IsRunning() {
    std::lock_guard<std::mutex> lock(tableLock_);
    return running_ ? 1 : 0;
}

bool CAlarmScheduler::GetAlarm(int id, AlarmState* out) {
    std::lock_guard<std::mutex> lock(tableLock_);
    for (const AlarmEntry& e : table_) {
        if (e.id != id) continue;
        std::lock_guard<std::mutex> repeat(repeatLock_);
        *out = AlarmState{e.active != 0, e.next, e.rule};
        return true;
    }
    return false;
}

void CAlarmScheduler::Worker() {
    // Clearing a stop event that was just set loses no stop: stop_ is set before the event, and
    // the loop reads it before the first wait.
    pause_->ResetStop();
    for (;;) {
        std::int64_t now = 0;
        // Without a time no alarm is judged; the worker tries again after the normal pause.
        const bool haveNow = Now(&now);
        int period = 1000;
        {
            std::unique_lock<std::mutex> lock(tableLock_);
            if (stop_) break;
            if (haveNow) {
                const int due = FindDue(now);
                if (due >= 0) {
                    FireAndReschedule(static_cast<std::size_t>(due), now);
                    // One alarm is handled per pass, with no pause before the next look, so alarms
                    // due together follow at once and the lock is released between them.
                    continue;
                }
                if (AnyDueAt(now + kFileTimeMinute)) period = 1;
            }
        }
        pause_->Wait(period);
    }
    std::lock_guard<std::mutex> lock(tableLock_);
    running_ = false;
}

// Returns the first due entry or -1, and on the way moves on or deactivates the missed entries it
// passes. For a next time of 08:00:00, 08:01:00 is still due and 08:01:01 is missed.
int CAlarmScheduler::FindDue(std::int64_t now) {
    for (std::size_t i = 0; i < table_.size(); ++i) {
        AlarmEntry& e = table_[i];
        if (e.active == 0) continue;
        if (now >= e.next && now <= e.next + kFileTimeMinute) return static_cast<int>(i);
        if (now > e.next + kFileTimeMinute && !MoveToNextOccurrence(e, now)) e.active = 0;
    }
    return -1;
}

// The worker passes now plus one minute, which makes this true for alarms whose next time lies
// between now and a minute ahead.
bool CAlarmScheduler::AnyDueAt(std::int64_t t) const {
    for (const AlarmEntry& e : table_) {
        if (e.active != 0 && t >= e.next && t <= e.next + kFileTimeMinute) return true;
    }
    return false;
}

void CAlarmScheduler::FireAndReschedule(std::size_t index, std::int64_t now) {
    if (index >= table_.size() || table_[index].active == 0) return;
    AlarmEntry& e = table_[index];
    // An alarm without a living window is not posted but is still rescheduled.
    if (e.window != nullptr && e.window->Exists()) {
        // Going through 32 unsigned bits keeps a negative id from being sign-extended: -1 arrives
        // as 0xFFFFFFFF.
        e.window->Post(UM_SCHEDULE_ARRIVED, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(e.id)), e.userData);
    }
    if (!MoveToNextOccurrence(e, now)) e.active = 0;
}

bool CAlarmScheduler::MoveToNextOccurrence(AlarmEntry& e, std::int64_t now) {
    std::lock_guard<std::mutex> repeat(repeatLock_);
    REPEAT_PARMS& r = e.rule;
    // The count is the number of repeats after the first firing. With 2, the alarm fires, moves on
    // and leaves 1, fires and leaves 0, then fires a third time and goes inactive here.
    if (r.remainingCount == 0 && r.forever == 0) return false;
    if (r.type == -1) return false;
    e.next = NextRuleTime(r, e.next, now);
    const std::int64_t end = FileTimeValue(r.endTime);
    // An end time takes the place of the count: the alarm stays armed while now is before it, and
    // remainingCount is left alone.
    if (end != 0) return now < end;
    if (r.forever == 0) --r.remainingCount;
    return true;
}
