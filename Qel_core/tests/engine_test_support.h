// Test support: starts the engine once per test process (application type 19, the GUI's start)
// and collects the log lines that reach the trace callback.
#pragma once

#include "QelExports.h"
#include "Qel_core_routine.h"
#include "vos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

// A generous bound for anything the engine does in the background; reaching it fails the test.
constexpr auto kPatience = std::chrono::seconds(30);

// The lines the trace callback received, in order.
class TraceLog {
public:
    TraceLog() = default;
    static TraceLog& Get() {
        static TraceLog log;
        return log;
    }
    static void Callback(const char* line) { Get().Put(line); }

    void Put(const char* line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(line ? line : "");
        cv_.notify_all();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    size_t Count(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(
            std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    bool Has(const std::string& part) { return Count(part) > 0; }
    // Waits until a line holding `part` arrived; false when none comes.
    bool WaitFor(const std::string& part) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kPatience, [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// What the start-up report delivered.
struct StartupReport {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    int id = -1;
    CoreOutputRecord record{};
    bool onRoutineTask = false;
};

inline StartupReport& Report() {
    static StartupReport report;
    return report;
}

inline int NotifyCallback(int id, const void* record) {
    StartupReport& r = Report();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.calls;
    r.id = id;
    if (record) std::memcpy(&r.record, record, sizeof r.record);
    r.onRoutineTask = QelOnRoutineTask();
    r.cv.notify_all();
    return 0;
}

inline bool WaitForReport() {
    StartupReport& r = Report();
    std::unique_lock<std::mutex> lock(r.mutex);
    return r.cv.wait_for(lock, kPatience, [&] { return r.calls > 0; });
}

inline CoreStartRecord MakeStartRecord(const std::string& logPath, const StreamReaderApi* reader = nullptr) {
    CoreStartRecord record{};
    std::memcpy(record.LogFilePath, logPath.data(), std::min(logPath.size(), sizeof record.LogFilePath - 1));
    if (reader) std::memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(CoreStartRecord, StreamReader), reader, sizeof *reader);
    return record;
}

// Two calls on the routine task: everything posted before has been handled, and so have the
// log lines those handlers wrote.
inline void Settle() {
    QelRunOnRoutine([] { return 0; });
    QelRunOnRoutine([] { return 0; });
}

// Log settings as the GUI sets them, in effect once the call returns.
inline void SetLog(int32_t active, uint8_t level, int32_t selector) {
    CoreLogParams params{};
    params.Active = active;
    params.Level = level;
    params.Module = selector;
    ASSERT_EQ(Qel_SetLogParams(&params), 0);
    Settle();
}

// Starts the engine once per process with the trace callback registered and every log line of
// modules 8 to 11 admitted.
inline void StartEngineOnce(const StreamReaderApi* reader = nullptr) {
    static bool started = false;
    if (started) return;
    started = true;
    static const CoreStartRecord record = MakeStartRecord("/nonexistent/Corvasso.log", reader);
    ASSERT_EQ(Qel_StartCore(QEL_APP_FILE_DOWNLOADER, 3, &record, NotifyCallback, QEL_VERSION_TEXT), QEL_START_STARTED);
    ASSERT_TRUE(WaitForReport());
    TraceLog::Get();  // made before `detach`, so it goes after it
    ASSERT_EQ(Qel_RegLogTraceCallBack(TraceLog::Callback), 0);
    // The engine's tasks outlive the test's statics: before the trace log goes at exit, the
    // engine lets go of its callback.
    static struct Detach {
        ~Detach() {
            Qel_RegLogTraceCallBack(nullptr);
            Settle();
        }
    } detach;
    SetLog(1, 5, 0);
}

}  // namespace enginetest
