// Tasks: the control blocks, the thread-id table and the start routine of every task thread.
//
// A task ends only on its own thread: its entry returns, or it deletes itself, or it finds at a
// wait that another task deleted it. It then unwinds to its start routine, so destructors run and
// no thread is ever cut off while it holds a lock. Deletion frees the control block at once; every
// block carries a generation, and a thread that finds its id reused by a newer task just ends.
#include "v_task.h"

#include "v_memory.h"
#include "v_sm.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace {

// Error numbers (the low byte is the code's; the top bits the class).
constexpr uint16_t kErrNotInUse = 0x4000;   // id out of range or block not in use
constexpr uint16_t kErrNoTcb = 0x4001;      // no free control block, or priority above 255
constexpr uint16_t kErrTable = 0x0002;      // the table could not be had at start
constexpr uint16_t kErrThread = 0x0003;     // the thread could not be created
constexpr uint16_t kErrEvent = 0x0004;      // the event object could not be made
constexpr uint16_t kErrNoTask = 0x4005;     // id 0 from a thread that is no task
constexpr uint16_t kErrCount = 0x0006;      // the task count is already 0
constexpr uint16_t kErrNullEntry = 0x4011;  // null entry

constexpr uint32_t kMaxPriority = 255;
constexpr std::size_t kMinStack = 1u << 20;

// Run states.
enum : uint8_t { kFree = 0, kCreated = 1, kEnded = 2, kRunning = 4 };

struct VOS_Tcb {
    uint32_t ulInUse = 0;
    char acName[8] = {};  // first 7 characters and a zero
    pthread_t hThread{};
    uint8_t ucRunState = kFree;
    VOS_TaskEntry pfnEntry = nullptr;
    uint32_t aulArgs[4] = {};
    uint32_t ulPriority = 0;  // as given, and the current one
    uint32_t ulCurPriority = 0;
    uint32_t ulStackSize = 0;  // as given, and what the thread got
    uint32_t ulCurStackSize = 0;
    std::shared_ptr<VOS_TaskCtx> pCtx;  // the event object
    uint32_t ulQueueId = 0xFFFFFFFFu;
    uint32_t ulThreadId = 0;  // the thread's kernel id while it runs the entry
    uint32_t ulGeneration = 0;  // counts the times the block was taken; kept when it is cleared
};

struct ThreadPair {
    uint32_t ulThreadId;
    VOS_TaskId ulTaskId;
};

// The task table and what goes with it, guarded by the layer's lock.
struct TaskTable {
    VOS_Tcb* pTcb = nullptr;  // ulTcbNum entries; entry 0 is never handed out
    uint32_t ulTcbNum = 0;
    ThreadPair* pPairs = nullptr;  // ordered by thread id
    uint32_t ulPairNum = 0;
    uint32_t ulTaskNum = 0;    // tasks in existence
    uint32_t ulTotalNum = 0;   // tasks created since start
    uint32_t ulThreads = 0;    // start routines running
    uint32_t ulFlagWaiters = 0;
};

TaskTable g_task;

// Initial-exec: the library is loaded at run time, and a small static slot spares every task the
// dynamic TLS lookup (and the dynamic TLS block that LeakSanitizer's thread walk trips over while
// the tasks live on at exit).
__attribute__((tls_model("initial-exec"))) thread_local VOS_TaskCtx* t_pSelf = nullptr;

// Thrown to end the calling task; caught only by its start routine.
struct TaskUnwinding {};

// What the start routine of a new thread gets.
struct StartArg {
    VOS_TaskId ulTaskId;
    uint32_t ulGeneration;
    std::shared_ptr<VOS_TaskCtx> pCtx;
    int iNice;
};

// An array from the static partition, aligned for T (its blocks are only 4-aligned).
template <class T>
T* StaticArray(uint32_t n) {
    std::size_t space = sizeof(T) * n + alignof(T);
    void* p = VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, static_cast<uint32_t>(space));
    if (!p || !std::align(alignof(T), sizeof(T) * n, p, space)) return nullptr;
    T* arr = static_cast<T*>(p);
    std::uninitialized_value_construct_n(arr, n);
    return arr;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

// The nice value that stands for a thread priority of the table.
int NiceOf(int win32Priority) {
    switch (win32Priority) {
        case -15: return 19;
        case -2: return 10;
        case -1: return 5;
        case 1: return -5;
        case 2: return -10;
        case 15: return -20;
        default: return 0;
    }
}

bool InUse(VOS_TaskId id) { return id != 0 && id < g_task.ulTcbNum && g_task.pTcb[id].ulInUse; }

void PairInsert(uint32_t threadId, VOS_TaskId taskId) {
    ThreadPair* end = g_task.pPairs + g_task.ulPairNum;
    ThreadPair* at = std::lower_bound(g_task.pPairs, end, threadId,
                                      [](const ThreadPair& p, uint32_t t) { return p.ulThreadId < t; });
    std::move_backward(at, end, end + 1);
    *at = ThreadPair{threadId, taskId};
    ++g_task.ulPairNum;
}

void PairRemove(uint32_t threadId) {
    ThreadPair* end = g_task.pPairs + g_task.ulPairNum;
    ThreadPair* at = std::lower_bound(g_task.pPairs, end, threadId,
                                      [](const ThreadPair& p, uint32_t t) { return p.ulThreadId < t; });
    if (at == end || at->ulThreadId != threadId) return;
    std::move(at + 1, end, at);
    --g_task.ulPairNum;
}

void ClearBlock(VOS_TaskId id) {
    VOS_Tcb& tcb = g_task.pTcb[id];
    const uint32_t generation = tcb.ulGeneration;
    tcb = VOS_Tcb{};
    tcb.ulGeneration = generation;
}

bool SameTask(VOS_TaskId id, uint32_t generation) { return InUse(id) && g_task.pTcb[id].ulGeneration == generation; }

// Steps of the start routine that run the task; returns when the thread is to end.
void RunTask(const StartArg& start) {
    if (!VOS_IsStarted()) {
        {
            VOS_LockGuard guard;
            ++g_task.ulFlagWaiters;
        }
        while (!VOS_IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        VOS_LockGuard guard;
        --g_task.ulFlagWaiters;
    }

    VOS_TaskEntry entry;
    uint32_t args[4];
    {
        VOS_LockGuard guard;
        const VOS_TaskId id = start.ulTaskId;
        // Deleted before it ran (deletion clears the block at once), and perhaps taken again by
        // a newer task: not ours any more.
        if (!SameTask(id, start.ulGeneration)) return;
        VOS_Tcb& tcb = g_task.pTcb[id];
        tcb.ulThreadId = CurrentThreadId();
        PairInsert(tcb.ulThreadId, id);
        tcb.ucRunState = kRunning;
        entry = tcb.pfnEntry;
        std::memcpy(args, tcb.aulArgs, sizeof args);
        // The task's name on its thread, so that the system's tools show TICK, ENC, DEC.
        if (tcb.acName[0]) pthread_setname_np(pthread_self(), tcb.acName);
    }

    try {
        entry(args[0], args[1], args[2], args[3]);
        VOS_DeleteTask(0);
    } catch (const TaskUnwinding&) {
    }
}

void* TaskStart(void* pArg) {
    {
        std::unique_ptr<StartArg> start(static_cast<StartArg*>(pArg));
        // Best effort: without the right to raise it, the thread keeps the priority it inherited.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), start->iNice);
        t_pSelf = start->pCtx.get();
        RunTask(*start);
        t_pSelf = nullptr;
    }
    VOS_LockGuard guard;
    --g_task.ulThreads;
    return nullptr;
}

}  // namespace

int VOS_TaskWin32Priority(uint32_t ulPriority) {
    switch (ulPriority) {
        case 0: case 1: return -15;   // idle
        case 2: case 3: return -2;    // lowest
        case 4: case 5: return -1;    // below normal
        case 8: case 9: return 1;     // above normal
        case 10: case 11: return 2;   // highest
        case 12: case 13: return 15;  // time critical
        default: return 0;            // normal: 6, 7 and 14 to 255
    }
}

VOS_ErrorCode VOS_TaskTableInit() {
    VOS_LockGuard guard;
    if (g_task.pTcb) return VOS_OK;
    const uint32_t n = VOS_Config.ulMaxTask + 1;
    g_task.pTcb = StaticArray<VOS_Tcb>(n);
    g_task.pPairs = StaticArray<ThreadPair>(n);
    if (!g_task.pTcb || !g_task.pPairs) return VOS_FAIL(VOS_MID_TASK, kErrTable);
    g_task.ulTcbNum = n;
    return VOS_OK;
}

VOS_ErrorCode VOS_CreateTask(const char* pchName, VOS_TaskId* pulTaskId, VOS_TaskEntry pfnEntry,
                             uint32_t ulPriority, uint32_t ulStackSize, const uint32_t aulArgs[4]) {
    if (!pfnEntry) return VOS_FAIL(VOS_MID_TASK, kErrNullEntry);

    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    const std::size_t stack = (std::max<std::size_t>(ulStackSize, kMinStack) + pageSize - 1) / pageSize * pageSize;

    VOS_TaskId id = 0;
    uint32_t generation = 0;
    std::unique_ptr<StartArg> start;
    {
        VOS_LockGuard guard;
        for (uint32_t i = 1; i < g_task.ulTcbNum && id == 0; ++i)
            if (!g_task.pTcb[i].ulInUse) id = i;
        if (id == 0 || ulPriority > kMaxPriority) return VOS_FAIL(VOS_MID_TASK, kErrNoTcb);

        ClearBlock(id);
        VOS_Tcb& tcb = g_task.pTcb[id];
        tcb.ulInUse = 1;
        if (pchName) std::strncpy(tcb.acName, pchName, sizeof tcb.acName - 1);
        if (aulArgs) std::memcpy(tcb.aulArgs, aulArgs, sizeof tcb.aulArgs);
        tcb.ulPriority = tcb.ulCurPriority = ulPriority;
        tcb.pfnEntry = pfnEntry;
        tcb.ulStackSize = ulStackSize;
        tcb.ulCurStackSize = static_cast<uint32_t>(std::min<std::size_t>(stack, 0xFFFFFFFFu));
        tcb.ucRunState = kCreated;
        generation = ++tcb.ulGeneration;

        try {
            tcb.pCtx = std::make_shared<VOS_TaskCtx>();
            start = std::make_unique<StartArg>(
                StartArg{id, generation, tcb.pCtx, NiceOf(VOS_TaskWin32Priority(ulPriority))});
        } catch (const std::bad_alloc&) {
            ClearBlock(id);
            if (pulTaskId) *pulTaskId = VOS_INVALID_TASK;
            return VOS_FAIL(VOS_MID_TASK, kErrEvent);
        }
        tcb.pCtx->ulTaskId = id;
        tcb.pCtx->ulGeneration = generation;
        // Counted before the thread exists: it may end before this call returns.
        ++g_task.ulTaskNum;
        ++g_task.ulTotalNum;
        ++g_task.ulThreads;
    }

    pthread_t thread{};
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attr, stack);
        if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (rc == 0) rc = pthread_create(&thread, &attr, TaskStart, start.get());
        pthread_attr_destroy(&attr);
    }

    VOS_LockGuard guard;
    const bool ours = SameTask(id, generation);
    if (rc != 0) {
        --g_task.ulThreads;
        --g_task.ulTotalNum;
        if (ours) {
            ClearBlock(id);
            --g_task.ulTaskNum;
        }
        if (pulTaskId) *pulTaskId = VOS_INVALID_TASK;
        return VOS_FAIL(VOS_MID_TASK, kErrThread);
    }
    start.release();  // the thread owns it now
    if (ours) g_task.pTcb[id].hThread = thread;
    if (pulTaskId) *pulTaskId = id;
    return VOS_OK;
}

VOS_ErrorCode VOS_DeleteTask(VOS_TaskId ulTaskId) {
    VOS_TaskCtx* self = t_pSelf;
    std::shared_ptr<VOS_TaskCtx> ctx;
    std::shared_ptr<VOS_Semaphore> waitSm;
    {
        VOS_LockGuard guard;
        if (ulTaskId == 0) {
            if (!self) return VOS_FAIL(VOS_MID_TASK, kErrNoTask);
            if (self->bDeleted) VOS_TaskUnwind();  // already deleted by another task
            ulTaskId = self->ulTaskId;
        }
        if (!InUse(ulTaskId)) return VOS_FAIL(VOS_MID_TASK, kErrNotInUse);
        if (g_task.ulTaskNum == 0) return VOS_FAIL(VOS_MID_TASK, kErrCount);

        VOS_Tcb& tcb = g_task.pTcb[ulTaskId];
        tcb.ucRunState = kEnded;
        if (tcb.ulThreadId != 0) PairRemove(tcb.ulThreadId);
        --g_task.ulTaskNum;
        ctx = tcb.pCtx;
        ctx->bDeleted = true;
        waitSm = ctx->pWaitSm;
        ClearBlock(ulTaskId);
    }

    if (ctx.get() == self) VOS_TaskUnwind();
    // Wake the task wherever it waits; it ends there.
    {
        std::lock_guard<std::mutex> lock(ctx->mtx);
        ctx->cv.notify_all();
    }
    if (waitSm) waitSm->WakeAll();
    return VOS_OK;
}

VOS_TaskId VOS_GetCurrentTaskID() {
    const uint32_t threadId = CurrentThreadId();
    VOS_LockGuard guard;
    const ThreadPair* end = g_task.pPairs + g_task.ulPairNum;
    const ThreadPair* at = std::lower_bound(static_cast<const ThreadPair*>(g_task.pPairs), end, threadId,
                                            [](const ThreadPair& p, uint32_t t) { return p.ulThreadId < t; });
    if (at == end || at->ulThreadId != threadId) return VOS_INVALID_TASK;
    return at->ulTaskId;
}

VOS_ErrorCode VOS_SetTaskQueue(VOS_TaskId ulTaskId, uint32_t ulQueueId) {
    VOS_LockGuard guard;
    if (!InUse(ulTaskId)) return VOS_FAIL(VOS_MID_TASK, kErrNotInUse);
    g_task.pTcb[ulTaskId].ulQueueId = ulQueueId;
    return VOS_OK;
}

uint32_t VOS_GetTaskQueue(VOS_TaskId ulTaskId) {
    VOS_LockGuard guard;
    if (!InUse(ulTaskId)) {
        VOS_RECORD(VOS_MID_TASK, kErrNotInUse);
        return 0xFFFFFFFFu;
    }
    return g_task.pTcb[ulTaskId].ulQueueId;
}

int VOS_TaskIsValid(VOS_TaskId ulTaskId) {
    VOS_LockGuard guard;
    if (InUse(ulTaskId)) return 1;
    VOS_RECORD(VOS_MID_TASK, kErrNotInUse);
    return 0;
}

uint32_t VOS_GetTotalTaskNum() {
    VOS_LockGuard guard;
    return g_task.ulTotalNum;
}

uint32_t VOS_GetTaskNum() {
    VOS_LockGuard guard;
    return g_task.ulTaskNum;
}

uint32_t VOS_TaskThreadCount() {
    VOS_LockGuard guard;
    return g_task.ulThreads;
}

uint32_t VOS_TaskFlagWaiters() {
    VOS_LockGuard guard;
    return g_task.ulFlagWaiters;
}

VOS_TaskCtx* VOS_TaskSelf() { return t_pSelf; }

void VOS_TaskUnwind() { throw TaskUnwinding{}; }

std::shared_ptr<VOS_TaskCtx> VOS_TaskCtxOf(VOS_TaskId ulTaskId) {
    VOS_LockGuard guard;
    return InUse(ulTaskId) ? g_task.pTcb[ulTaskId].pCtx : nullptr;
}
