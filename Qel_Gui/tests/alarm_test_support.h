// Fakes for the alarm scheduler: a clock the test sets, a pause that the test steps by hand
// (each step lets the worker make exactly one more look at the table), and a window port that
// records what it is posted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "AlarmScheduler.h"

namespace alarm_testing {

// Calendar seconds of a UTC date (the tests run with TZ=UTC, so local time is the same).
inline std::int64_t Seconds(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    LocalDateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return FileTimeFromLocal(t) / kFileTimeSecond - 11644473600LL;
}
inline FileTime At(std::int64_t seconds) { return MakeFileTime((seconds + 11644473600LL) * kFileTimeSecond); }
inline std::int64_t SecondsOf(std::int64_t fileTime) { return fileTime / kFileTimeSecond - 11644473600LL; }

struct LockedClock final : Clock {
    std::int64_t Now() override {
        std::lock_guard<std::mutex> lock(m);
        return now;
    }
    void Set(std::int64_t t) {
        std::lock_guard<std::mutex> lock(m);
        now = t;
    }
    std::mutex m;
    std::int64_t now = 0;
};

// The worker waits here after every look until the test grants the next one.
struct SteppedPause final : AlarmPause {
    void Wait(int milliseconds) override {
        std::unique_lock<std::mutex> lock(m);
        periods.push_back(milliseconds);
        const int mine = ++waits;
        cv.notify_all();
        cv.wait(lock, [&] { return stop || granted >= mine; });
    }
    void SignalStop() override {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        cv.notify_all();
    }
    void ResetStop() override {
        std::lock_guard<std::mutex> lock(m);
        stop = false;
    }
    // Waits until the worker has made `n` looks in all.
    void AwaitLooks(int n) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return waits >= n; });
    }
    // Lets the worker make one more look and waits until it has.
    void Step() {
        int n;
        {
            std::lock_guard<std::mutex> lock(m);
            n = waits;
            granted = n;
            cv.notify_all();
        }
        AwaitLooks(n + 1);
    }
    int LastPeriod() {
        std::lock_guard<std::mutex> lock(m);
        return periods.back();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> periods;
    int waits = 0, granted = 0;
    bool stop = false;
};

struct RecordingPort final : MainWindowPort {
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard<std::mutex> lock(m);
        posts.push_back({message, wParam, lParam});
    }
    bool Exists() override { return true; }
    struct Posted {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m);
        return posts.size();
    }
    std::mutex m;
    std::vector<Posted> posts;
};

}  // namespace alarm_testing
