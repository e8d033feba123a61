// Tasks: threads with a small control block, addressed by task id 1..100.
#pragma once

#include "v_base.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using VOS_TaskId = uint32_t;
constexpr VOS_TaskId VOS_INVALID_TASK = 0xFFFFFFFFu;

// Entry routine of a task: the four start arguments.
using VOS_TaskEntry = void (*)(uint32_t, uint32_t, uint32_t, uint32_t);

// Creates a task and its thread; the entry runs once the layer's started flag is set. Priority on
// the layer's scale 0..255; a stack below 1 MiB gets 1 MiB.
VOS_ErrorCode VOS_CreateTask(const char* pchName, VOS_TaskId* pulTaskId, VOS_TaskEntry pfnEntry,
                             uint32_t ulPriority, uint32_t ulStackSize, const uint32_t aulArgs[4]);
// Ends a task; 0 is the calling task. The id is free when the call returns. Ending the calling task
// does not return: the task unwinds to its start routine (destructors run). Another task ends at its
// next wait (semaphore, event or queue read), which wakes at once, or when its entry returns.
VOS_ErrorCode VOS_DeleteTask(VOS_TaskId ulTaskId);
VOS_TaskId VOS_GetCurrentTaskID();
VOS_ErrorCode VOS_SetTaskQueue(VOS_TaskId ulTaskId, uint32_t ulQueueId);
uint32_t VOS_GetTaskQueue(VOS_TaskId ulTaskId);  // queue id, or 0xFFFFFFFF
int VOS_TaskIsValid(VOS_TaskId ulTaskId);

// ---------------------------------------------------------------- layer-internal

// Tasks created since start (never decreases); names the message tasks.
uint32_t VOS_GetTotalTaskNum();
// Tasks in existence.
uint32_t VOS_GetTaskNum();

// Start step 5: the task table and the thread-id table.
VOS_ErrorCode VOS_TaskTableInit();

// The thread priority (Win32 scale: -15 idle .. +15 time critical) of a layer priority.
int VOS_TaskWin32Priority(uint32_t ulPriority);

// Task threads whose start routine still runs, and those of them waiting for the started flag.
uint32_t VOS_TaskThreadCount();
uint32_t VOS_TaskFlagWaiters();

class VOS_Semaphore;

// The event object of a task, with what its thread needs to notice that the task was deleted. The
// control block and the task's thread share it, so a thread still waiting after its task was
// deleted (and its id perhaps reused) only ever touches its own object.
struct VOS_TaskCtx {
    VOS_TaskId ulTaskId = 0;
    uint32_t ulGeneration = 0;
    // Set once, under the layer's lock, when the task is deleted.
    std::atomic<bool> bDeleted{false};

    // Event flags, guarded by mtx; cv wakes the waiting owner.
    std::mutex mtx;
    std::condition_variable cv;
    uint32_t ulPending = 0;    // posted, not yet consumed
    uint32_t ulAwaited = 0;    // what the waiting owner still needs
    uint32_t ulReceived = 0;   // gathered for the waiting owner
    uint32_t ulMode = 0;       // VOS_EV_ANY, or 0: all awaited bits are needed
    uint8_t ucNotWaiting = 1;  // 1 when the owner is not waiting
    bool bSignalled = false;   // the waiting owner's condition has been met

    // The semaphore the task's thread waits on (guarded by the layer's lock).
    std::shared_ptr<VOS_Semaphore> pWaitSm;
};

// The calling thread's task object; null for a thread that is no task.
VOS_TaskCtx* VOS_TaskSelf();
// Ends the calling task's thread: unwinds to its start routine. Only for a task thread.
[[noreturn]] void VOS_TaskUnwind();
// The task object of a task in use; null otherwise.
std::shared_ptr<VOS_TaskCtx> VOS_TaskCtxOf(VOS_TaskId ulTaskId);
