// Counting semaphores (maximum count 1024).
#pragma once

#include "v_base.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The address of the semaphore object; 0 is no semaphore.
using VOS_SmId = uintptr_t;

// Creates a semaphore with the initial count Sm_Init (at most 1024). 0 or 0x20000200.
VOS_ErrorCode VOS_SmCreate(const char* Sm_Name, uint32_t Sm_Init, uint32_t Flags, VOS_SmId* Sm_ID);
// Takes one count, waiting up to the timeout in ms; 0 means without limit. 0; 0x20000204 timeout, or
// the semaphore was deleted during the wait; 0x20000201 unknown id. In a task that has been deleted
// the call does not return: the task unwinds to its start routine (destructors run, nothing after
// the call does), so code that may wait keeps what it must undo in destructors.
VOS_ErrorCode VOS_SmP(VOS_SmId Sm_ID, uint32_t ulTimeOutInMillSec);
// Takes one count without waiting. 0; 0x20000204 no count; 0x20000201 unknown id.
VOS_ErrorCode VOS_Sm_AsyP(VOS_SmId Sm_ID);
// Gives one count. 0; 0x20000205 the count is already 1024; 0x20000201 unknown id.
VOS_ErrorCode VOS_SmV(VOS_SmId Sm_ID);
// Frees the semaphore; tasks waiting on it wake with 0x20000204. 0; 0x20000201 unknown id.
VOS_ErrorCode VOS_SmDelete(VOS_SmId Sm_ID);

// ---------------------------------------------------------------- layer-internal

// Start step 7: the semaphore table.
VOS_ErrorCode VOS_SmTableInit();

// Threads waiting on a semaphore right now (0 for an unknown id).
uint32_t VOS_SmWaiters(VOS_SmId Sm_ID);

// The semaphore object: a count with a maximum under its own mutex, waited on through a condition
// variable on the monotonic clock. The control block and every waiter share its ownership, so a
// semaphore deleted while tasks wait on it lives until the last of them has woken.
class VOS_Semaphore {
public:
    static constexpr uint32_t kMaxCount = 1024;

    enum class Wait { Taken, TimedOut, Closed, Cancelled };

    explicit VOS_Semaphore(uint32_t ulInit) : m_ulCount(ulInit) {}
    VOS_Semaphore(const VOS_Semaphore&) = delete;
    VOS_Semaphore& operator=(const VOS_Semaphore&) = delete;

    // Takes one count, waiting up to ulTimeOutMs (0: no limit). A set *pCancel (checked with
    // WakeAll) ends the wait without taking.
    Wait Take(uint32_t ulTimeOutMs, const std::atomic<bool>* pCancel);
    bool TryTake();
    // False when the count is already at its maximum or the semaphore is closed.
    bool Give();
    // Wakes every waiter, whose wait fails; later takes fail too.
    void Close();
    // Wakes every waiter so that it looks at its cancel flag again.
    void WakeAll();
    uint32_t Waiters();

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    uint32_t m_ulCount;
    uint32_t m_ulWaiters = 0;
    bool m_bClosed = false;
};
