// The 10 ms tick. Until the task TICK runs, a private thread of the layer calls the timer
// procedure at 10 ms deadlines; the procedure counts the ticks passed and posts the tick event to
// TICK (through "CLCK1" and task VCLK until VCLK has named TICK). Once TICK runs it keeps the time
// itself: it sleeps to the deadlines, counts the ticks passed and advances the relative timers and
// the calendar, with no other thread woken on the way.
#include "v_timer.h"

#include "v_abstm.h"
#include "v_event.h"
#include "v_fs.h"
#include "v_relatm.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace {

constexpr uint64_t kMsPerTick = 10;
constexpr uint32_t kTicksPerSecond = 100;
constexpr uint16_t kErrThread = 0x4001;  // the timer thread could not be created

// An auto-reset event: Set wakes one waiter, or the next one to wait; the wake consumes it.
class AutoResetEvent {
public:
    explicit AutoResetEvent(const char* pchName) : m_pchName(pchName) {}

    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signalled = true;
        }
        m_cv.notify_one();
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = false;
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_signalled; });
        m_signalled = false;
    }

    const char* Name() const { return m_pchName; }

private:
    const char* m_pchName;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

// Set once the task TICK runs: it then keeps the time itself (sleeping to the 10 ms deadlines and
// processing the ticks it counts), and the timer thread ends. Each tick then wakes one thread of
// the layer instead of three.
std::atomic<bool> g_tickKeepsTime{false};

// The task TICK once VCLK has named it: from then on the timer procedure posts the tick event to
// TICK itself, one thread hop less per tick; "CLCK1" and VCLK stay for anything else.
std::atomic<VOS_TaskId> g_directTick{VOS_INVALID_TASK};

// "CLCK1". VCLK waits on it for the life of the process, so it is never destroyed.
AutoResetEvent& Clck1() {
    static AutoResetEvent* event = new AutoResetEvent("CLCK1");
    return *event;
}

// The tick counters, guarded by the layer's lock.
struct TickCounters {
    uint32_t ulPending = 0;     // counted by the timer procedure, not yet processed
    uint64_t ullTotal = 0;      // since start
    uint64_t ullLastMs = 0;     // the time of the timer procedure's last call
    bool bSeen = false;         // the timer procedure has been called once
    uint32_t ulSubSecond = 0;   // ticks towards the calendar's next second
    bool bThreadStarted = false;
};

TickCounters g_tick;

uint64_t MonotonicMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Sleeps to absolute 10 ms deadlines. A late wake-up needs no care here: the timer procedure
// counts every 10 ms boundary passed from the clock. After a long stall the deadlines start
// again from now rather than firing in a burst.
template <typename OnTick>
void KeepTime(OnTick onTick, const std::atomic<bool>* stop) {
    using namespace std::chrono;
    auto deadline = steady_clock::now();
    onTick();
    while (!(stop && stop->load())) {
        deadline += milliseconds(kMsPerTick);
        std::this_thread::sleep_until(deadline);
        if (stop && stop->load()) return;
        onTick();
        const auto now = steady_clock::now();
        if (now - deadline > seconds(1)) deadline = now;
    }
}

void TimerThreadMain() {
    pthread_setname_np(pthread_self(), "VTIMER");
    KeepTime([] { VOS_TimerProc(MonotonicMs()); }, &g_tickKeepsTime);
}

// Counts the 10 ms boundaries passed since the last call; true when there were any.
bool CountTicks(uint64_t ullNowMs) {
    bool counted = false;
    VOS_LockGuard guard;
    if (g_tick.bSeen) {
        const uint64_t now = ullNowMs / kMsPerTick;
        const uint64_t last = g_tick.ullLastMs / kMsPerTick;
        if (now > last) {
            const uint64_t ticks = now - last;
            g_tick.ulPending += static_cast<uint32_t>(ticks);
            g_tick.ullTotal += ticks;
            counted = true;
        }
    }
    // A time before the last one seen (not from the monotonic clock) is not remembered, so no
    // boundary is counted twice.
    if (!g_tick.bSeen || ullNowMs > g_tick.ullLastMs) g_tick.ullLastMs = ullNowMs;
    g_tick.bSeen = true;
    return counted;
}

}  // namespace

VOS_ErrorCode VOS_TickInit() {
    VOS_LockGuard guard;
    g_tick.ulPending = 0;
    g_tick.ullTotal = 0;
    g_tick.ullLastMs = 0;
    g_tick.bSeen = false;
    g_tick.ulSubSecond = 0;
    Clck1().Reset();
    return VOS_OK;
}

void VOS_TimerProc(uint64_t ullNowMs) {
    if (!CountTicks(ullNowMs)) return;
    const VOS_TaskId tick = g_directTick.load();
    if (tick != VOS_INVALID_TASK && VOS_EventWrite(tick, VOS_TICK_EVENT) == VOS_OK) return;
    Clck1().Set();
}

uint32_t VOS_TickProcess() {
    uint32_t ticks = 0;
    {
        VOS_LockGuard guard;
        ticks = g_tick.ulPending;
        g_tick.ulPending = 0;
        g_tick.ulSubSecond += ticks;
    }
    VOS_RelTimerAdvance(ticks);
    {
        // Every whole second passed moves the calendar, so it keeps pace after a stall.
        VOS_LockGuard guard;
        const uint32_t seconds = g_tick.ulSubSecond / kTicksPerSecond;
        g_tick.ulSubSecond %= kTicksPerSecond;
        for (uint32_t i = 0; i < seconds; ++i) VOS_CalendarAdvanceSecond();
    }
    return ticks;
}

uint32_t VOS_TickPending() {
    VOS_LockGuard guard;
    return g_tick.ulPending;
}

uint64_t VOS_TickTotal() {
    VOS_LockGuard guard;
    return g_tick.ullTotal;
}

uint32_t VOS_TickSubSecond() {
    VOS_LockGuard guard;
    return g_tick.ulSubSecond;
}

void VOS_ClockTaskEntry(uint32_t ulTickTaskId, uint32_t, uint32_t, uint32_t) {
    g_directTick.store(ulTickTaskId);
    for (;;) {
        Clck1().Wait();
        if (VOS_EventWrite(ulTickTaskId, VOS_TICK_EVENT) != VOS_OK) VOS_Printf("\r\nv_timer::VOS_EventWrite failure!\r\n");
    }
}

void VOS_TickTaskEntry(uint32_t, uint32_t, uint32_t, uint32_t) {
    // TICK keeps the time from now on: it counts the ticks from the clock at each deadline and
    // processes them at once, catching up any it missed.
    g_tickKeepsTime.store(true);
    KeepTime(
        [] {
            CountTicks(MonotonicMs());
            VOS_TickProcess();
        },
        nullptr);
}

VOS_ErrorCode VOS_TimerThreadStart() {
    {
        VOS_LockGuard guard;
        if (g_tick.bThreadStarted) return VOS_OK;
        g_tick.bThreadStarted = true;
    }
    try {
        std::thread(TimerThreadMain).detach();  // runs until the process ends
    } catch (const std::system_error&) {
        VOS_LockGuard guard;
        g_tick.bThreadStarted = false;
        return VOS_FAIL(VOS_MID_TIMER, kErrThread);
    }
    return VOS_OK;
}
