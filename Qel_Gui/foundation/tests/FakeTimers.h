// A timer service with a hand-driven clock for the tray and hidden-window tests.
#pragma once

#include <map>
#include <utility>

#include "TrayIcon.h"

// Timers are keyed by window and id, so setting the same pair again replaces the earlier one and
// counts from the current clock. Nothing fires until Advance is called.
class FakeTimers : public TimerService {
public:
    void SetTimer(int window, unsigned id, unsigned elapseMs) override {
        timers_[{window, id}] = {now_ + elapseMs, elapseMs};
    }
    void KillTimer(int window, unsigned id) override { timers_.erase({window, id}); }
    void KillAllTimers(int window) override {
        for (auto it = timers_.begin(); it != timers_.end();) it = it->first.first == window ? timers_.erase(it) : std::next(it);
    }
    unsigned DoubleClickTimeMs() const override { return doubleClickMs; }

    // Moves the clock on, firing every timer that comes due, in order of their deadlines.
    void Advance(unsigned ms) {
        const unsigned long long end = now_ + ms;
        for (;;) {
            auto next = timers_.end();
            // Searched afresh on each pass, since a callback may set or kill timers. Among equal
            // deadlines the lowest key wins.
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
            if (next == timers_.end()) break;
            const auto key = next->first;
            now_ = next->second.due;
            // The new deadline is stored before the callback, which may kill this timer and leave
            // next dangling; key is a copy for the same reason. A 100 ms timer set at 0 fires at
            // 100 and 200 during Advance(250). Periods must be above 0 for the loop to end.
            next->second.due += next->second.period;
            CHiddenWnd::TimerProc(key.first, key.second, static_cast<unsigned>(now_));
        }
        now_ = end;
    }
    bool IsSet(int window, unsigned id) const { return timers_.count({window, id}) != 0; }
    unsigned long long Now() const { return now_; }

    unsigned doubleClickMs = 500;

private:
    struct Timer {
        unsigned long long due, period;
    };
    unsigned long long now_ = 0;
    std::map<std::pair<int, unsigned>, Timer> timers_;
};
