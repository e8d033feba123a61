// Counting semaphores: the semaphore object and the table of semaphore control blocks.
#include "v_sm.h"

#include "v_fs.h"
#include "v_memory.h"
#include "v_task.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

// ---------------------------------------------------------------- the semaphore object

VOS_Semaphore::Wait VOS_Semaphore::Take(uint32_t ulTimeOutMs, const std::atomic<bool>* pCancel) {
    std::unique_lock<std::mutex> lock(m_mtx);
    const auto ready = [&] { return m_bClosed || m_ulCount > 0 || (pCancel && pCancel->load()); };
    ++m_ulWaiters;
    bool woken = true;
    if (ulTimeOutMs == 0) {
        m_cv.wait(lock, ready);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulTimeOutMs);
        woken = m_cv.wait_until(lock, deadline, ready);
    }
    --m_ulWaiters;
    if (pCancel && pCancel->load()) {
        // A give meant for the others may have woken this waiter: pass it on.
        if (m_ulCount > 0) m_cv.notify_one();
        return Wait::Cancelled;
    }
    if (m_bClosed) return Wait::Closed;
    if (!woken) return Wait::TimedOut;
    --m_ulCount;
    return Wait::Taken;
}

bool VOS_Semaphore::TryTake() {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bClosed || m_ulCount == 0) return false;
    --m_ulCount;
    return true;
}

bool VOS_Semaphore::Give() {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bClosed || m_ulCount >= kMaxCount) return false;
    ++m_ulCount;
    m_cv.notify_one();
    return true;
}

void VOS_Semaphore::Close() {
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bClosed = true;
    m_cv.notify_all();
}

void VOS_Semaphore::WakeAll() {
    std::lock_guard<std::mutex> lock(m_mtx);
    m_cv.notify_all();
}

uint32_t VOS_Semaphore::Waiters() {
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_ulWaiters;
}

// ---------------------------------------------------------------- the control blocks

namespace {

// Error numbers (the low byte is the code's; the top bits the class).
constexpr uint16_t kErrNoFreeScb = 0x4000;    // no free control block, or initial count above 1024
constexpr uint16_t kErrCreate = 0x0000;       // the semaphore object could not be made
constexpr uint16_t kErrUnknown = 0x4001;      // no semaphore has this id
constexpr uint16_t kErrTimeout = 0x8004;      // a timed wait ran out, or no count without waiting
constexpr uint16_t kErrWaitFailed = 0x4004;   // the semaphore was deleted during the wait
constexpr uint16_t kErrGiveFailed = 0x4005;   // the count is already at its maximum

struct VOS_Scb {
    uint32_t ulInUse = 0;
    std::shared_ptr<VOS_Semaphore> pSm;
    VOS_SmId ulId = 0;                   // the handle: never given to two semaphores
    int32_t lCount = 0;                  // initial count, minus takes, plus gives
    char acName[5] = {};                 // first 4 characters of the name
    uint32_t ulFlags = 0;
};

// The table (from the static partition; entry 0 is never handed out). Guarded by the layer's lock.
VOS_Scb* g_pScb = nullptr;
uint32_t g_ulScbNum = 0;
// Handles are numbered and never reused, so a stale handle of a deleted semaphore can never
// reach a semaphore created later in the same control block.
VOS_SmId g_ulNextId = 1;

VOS_SmId IdOf(const VOS_Scb& scb) { return scb.ulId; }

// The control block of a semaphore in use, by a linear search; null when unknown. Lock held.
VOS_Scb* Find(VOS_SmId id) {
    if (id != 0 && g_pScb) {
        for (uint32_t i = 1; i < g_ulScbNum; ++i)
            if (g_pScb[i].ulInUse && IdOf(g_pScb[i]) == id) return &g_pScb[i];
    }
    return nullptr;
}

VOS_ErrorCode Unknown() {
    VOS_Printf("\r\nThere is no this Sm_Id!!");
    return VOS_FAIL(VOS_MID_SM, kErrUnknown);
}

}  // namespace

VOS_ErrorCode VOS_SmTableInit() {
    VOS_LockGuard guard;
    if (g_pScb) return VOS_OK;
    const uint32_t n = VOS_Config.ulMaxSm;
    // Static blocks are only 4-aligned: ask for room to align the table.
    std::size_t space = sizeof(VOS_Scb) * n + alignof(VOS_Scb);
    void* p = VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, static_cast<uint32_t>(space));
    if (!p || !std::align(alignof(VOS_Scb), sizeof(VOS_Scb) * n, p, space)) return VOS_FAIL(VOS_MID_SM, kErrCreate);
    g_pScb = static_cast<VOS_Scb*>(p);
    std::uninitialized_value_construct_n(g_pScb, n);
    g_ulScbNum = n;
    return VOS_OK;
}

VOS_ErrorCode VOS_SmCreate(const char* Sm_Name, uint32_t Sm_Init, uint32_t Flags, VOS_SmId* Sm_ID) {
    if (!Sm_ID || Sm_Init > VOS_Semaphore::kMaxCount) return VOS_FAIL(VOS_MID_SM, kErrNoFreeScb);

    VOS_LockGuard guard;
    VOS_Scb* scb = nullptr;
    for (uint32_t i = 1; g_pScb && i < g_ulScbNum && !scb; ++i)
        if (!g_pScb[i].ulInUse) scb = &g_pScb[i];
    if (!scb) {
        VOS_Printf("\r\nThere is no Free SCB!!");
        return VOS_FAIL(VOS_MID_SM, kErrNoFreeScb);
    }
    try {
        scb->pSm = std::make_shared<VOS_Semaphore>(Sm_Init);
    } catch (const std::bad_alloc&) {
        return VOS_FAIL(VOS_MID_SM, kErrCreate);
    }
    scb->ulInUse = 1;
    scb->ulId = g_ulNextId++;
    scb->lCount = static_cast<int32_t>(Sm_Init);
    std::memset(scb->acName, 0, sizeof scb->acName);
    if (Sm_Name) std::strncpy(scb->acName, Sm_Name, 4);
    scb->ulFlags = Flags;
    *Sm_ID = IdOf(*scb);
    return VOS_OK;
}

VOS_ErrorCode VOS_SmP(VOS_SmId Sm_ID, uint32_t ulTimeOutInMillSec) {
    VOS_TaskCtx* self = VOS_TaskSelf();
    std::shared_ptr<VOS_Semaphore> sm;
    {
        VOS_LockGuard guard;
        if (self && self->bDeleted) VOS_TaskUnwind();
        VOS_Scb* scb = Find(Sm_ID);
        if (!scb) return Unknown();
        sm = scb->pSm;
        --scb->lCount;
        // Deleting the task wakes this wait.
        if (self) self->pWaitSm = sm;
    }

    const VOS_Semaphore::Wait result = sm->Take(ulTimeOutInMillSec, self ? &self->bDeleted : nullptr);

    {
        VOS_LockGuard guard;
        if (self) self->pWaitSm.reset();
        if (result != VOS_Semaphore::Wait::Taken) {
            VOS_Scb* scb = Find(Sm_ID);
            if (scb && scb->pSm == sm) ++scb->lCount;
        }
    }
    switch (result) {
        case VOS_Semaphore::Wait::Taken: return VOS_OK;
        case VOS_Semaphore::Wait::Cancelled: VOS_TaskUnwind();
        case VOS_Semaphore::Wait::TimedOut: return VOS_FAIL(VOS_MID_SM, kErrTimeout);
        case VOS_Semaphore::Wait::Closed: break;
    }
    return VOS_FAIL(VOS_MID_SM, kErrWaitFailed);
}

VOS_ErrorCode VOS_Sm_AsyP(VOS_SmId Sm_ID) {
    VOS_LockGuard guard;
    VOS_Scb* scb = Find(Sm_ID);
    if (!scb) return Unknown();
    if (!scb->pSm->TryTake()) return VOS_FAIL(VOS_MID_SM, kErrTimeout);
    --scb->lCount;
    return VOS_OK;
}

VOS_ErrorCode VOS_SmV(VOS_SmId Sm_ID) {
    VOS_LockGuard guard;
    VOS_Scb* scb = Find(Sm_ID);
    if (!scb) return Unknown();
    if (!scb->pSm->Give()) return VOS_FAIL(VOS_MID_SM, kErrGiveFailed);
    ++scb->lCount;
    return VOS_OK;
}

VOS_ErrorCode VOS_SmDelete(VOS_SmId Sm_ID) {
    VOS_LockGuard guard;
    VOS_Scb* scb = Find(Sm_ID);
    if (!scb) return Unknown();
    // Waiters keep the object alive; closing wakes them and fails their waits.
    scb->pSm->Close();
    *scb = VOS_Scb{};
    return VOS_OK;
}

uint32_t VOS_SmWaiters(VOS_SmId Sm_ID) {
    std::shared_ptr<VOS_Semaphore> sm;
    {
        VOS_LockGuard guard;
        VOS_Scb* scb = Find(Sm_ID);
        if (!scb) return 0;
        sm = scb->pSm;
    }
    return sm->Waiters();
}
