// Relative timers: a fixed pool of timer blocks, the running timers in a delta list ordered by
// expiry, and groups of numbered timers per owner module.
#include "v_relatm.h"

#include "v_memory.h"

#include <memory>

// The group record: header, then uwMaxTimer handle slots (slot n holds timer n's handle while it
// runs, else null). The handle of a group is the record's address.
struct VOS_RelTimerGrp {
    uint16_t uwMaxTimer;
    uint32_t Pid;
    VOS_TimeOutRoutine TimeOutRoutine;
    void* pvMem;  // the heap block the record lies in (the record is aligned inside it)

    VOS_TimerHandle* Slots() { return reinterpret_cast<VOS_TimerHandle*>(this + 1); }
};
static_assert(sizeof(VOS_RelTimerGrp) % alignof(VOS_TimerHandle) == 0);

namespace {

// Error numbers (the returned code keeps the low byte: 0x2000060N).
constexpr uint16_t kErrNotStarted = 0x4000;    // a group's timer could not be started
constexpr uint16_t kErrNoMemory = 0x4001;      // no memory for the pool or a group
constexpr uint16_t kErrFreeGroup = 0x4002;     // the group record could not be freed
constexpr uint16_t kErrParameter = 0x4003;     // bad argument, or a block held by another slot
constexpr uint16_t kErrNoBlock = 0x4004;       // the free list is empty
constexpr uint16_t kErrRunList = 0x4005;       // the running list is damaged
constexpr uint16_t kErrNotRunning = 0x4006;    // the block is not running
constexpr uint16_t kErrBadBlock = 0x4007;      // null slot, handle outside the pool, free list damaged
constexpr uint16_t kErrNullGroup = 0x4008;     // null group handle
constexpr uint16_t kErrTmSn = 0x4009;          // timer number not below the group's size
constexpr uint16_t kErrRestart = 0x400A;       // the restart failed
constexpr uint16_t kErrStop = 0x400C;          // a stop failed

constexpr uint32_t kMsPerTick = 10;
constexpr uint32_t kNil = 0xFFFFFFFFu;
constexpr uint8_t kFree = 0x5A;
constexpr uint8_t kRunning = 0xA5;

// One timer block. The lists are chained by block index.
struct RelTimerBlock {
    uint32_t ulPid;
    uint8_t ucState;  // kFree or kRunning
    uint8_t ucMode;   // VOS_TIMER_ONESHOT or VOS_TIMER_PERIODIC
    uint32_t ulName;
    uint32_t uwTmSn;
    uint32_t ulLength;  // ms
    uint32_t ulRemain;  // ticks after the timer before it in the running list
    uint32_t ulPrev;
    uint32_t ulNext;
    VOS_TimerHandle* phTm;  // the slot that holds the handle, or null
    VOS_RelTimerGrp* pGrp;
};

// The block pool (from the static partition) with its free list and running list.
struct RelTimerPool {
    RelTimerBlock* pBlocks = nullptr;
    uint32_t ulCount = 0;
    uint32_t ulFreeHead = kNil;
    uint32_t ulFreeTail = kNil;
    uint32_t ulFreeCount = 0;
    uint32_t ulRunHead = kNil;
};

RelTimerPool g_pool;

// Partition blocks need not be aligned for pointers; records holding pointers are placed at the
// first suitably aligned address of their block.
template <class T>
T* AlignedIn(void* pvMem) {
    auto addr = reinterpret_cast<uintptr_t>(pvMem);
    addr = (addr + alignof(T) - 1) & ~static_cast<uintptr_t>(alignof(T) - 1);
    return reinterpret_cast<T*>(addr);
}

VOS_TimerHandle HandleOf(uint32_t idx) { return &g_pool.pBlocks[idx]; }

// The block index of a handle; false when the handle is not a block of the pool.
bool IndexOf(VOS_TimerHandle hTm, uint32_t* pIdx) {
    if (!g_pool.pBlocks || !hTm) return false;
    const auto base = reinterpret_cast<uintptr_t>(g_pool.pBlocks);
    const auto addr = reinterpret_cast<uintptr_t>(hTm);
    if (addr < base) return false;
    const uintptr_t offset = addr - base;
    if (offset % sizeof(RelTimerBlock) != 0 || offset / sizeof(RelTimerBlock) >= g_pool.ulCount) return false;
    *pIdx = static_cast<uint32_t>(offset / sizeof(RelTimerBlock));
    return true;
}

bool InPool(uint32_t idx) { return idx < g_pool.ulCount; }

// Takes the block at the head of the free list.
VOS_ErrorCode TakeFree(uint32_t* pIdx) {
    if (g_pool.ulFreeCount == 0) return VOS_FAIL(VOS_MID_RELTM, kErrNoBlock);
    const uint32_t idx = g_pool.ulFreeHead;
    if (!InPool(idx) || g_pool.pBlocks[idx].ucState != kFree) return VOS_FAIL(VOS_MID_RELTM, kErrBadBlock);
    g_pool.ulFreeHead = g_pool.pBlocks[idx].ulNext;
    if (g_pool.ulFreeHead == kNil) g_pool.ulFreeTail = kNil;
    --g_pool.ulFreeCount;
    *pIdx = idx;
    return VOS_OK;
}

// Gives a block back at the tail of the free list.
void GiveFree(uint32_t idx) {
    RelTimerBlock& b = g_pool.pBlocks[idx];
    b.ucState = kFree;
    b.ulPrev = kNil;
    b.ulNext = kNil;
    if (g_pool.ulFreeTail == kNil) {
        g_pool.ulFreeHead = idx;
    } else {
        g_pool.pBlocks[g_pool.ulFreeTail].ulNext = idx;
    }
    g_pool.ulFreeTail = idx;
    ++g_pool.ulFreeCount;
}

// Inserts a block into the running list, ulTicks from now: after every timer that expires no later.
void InsertRunning(uint32_t idx, uint32_t ulTicks) {
    RelTimerBlock* blocks = g_pool.pBlocks;
    uint32_t left = ulTicks;
    uint32_t prev = kNil;
    uint32_t cur = g_pool.ulRunHead;
    while (cur != kNil && left >= blocks[cur].ulRemain) {
        left -= blocks[cur].ulRemain;
        prev = cur;
        cur = blocks[cur].ulNext;
    }
    RelTimerBlock& b = blocks[idx];
    b.ulRemain = left;
    b.ulPrev = prev;
    b.ulNext = cur;
    if (cur != kNil) {
        blocks[cur].ulRemain -= left;
        blocks[cur].ulPrev = idx;
    }
    if (prev != kNil) {
        blocks[prev].ulNext = idx;
    } else {
        g_pool.ulRunHead = idx;
    }
}

// Unlinks a block from the running list, handing its remaining ticks to its successor.
bool UnlinkRunning(uint32_t idx) {
    RelTimerBlock* blocks = g_pool.pBlocks;
    const uint32_t prev = blocks[idx].ulPrev;
    const uint32_t next = blocks[idx].ulNext;
    if (prev == kNil ? g_pool.ulRunHead != idx : !InPool(prev) || blocks[prev].ulNext != idx) return false;
    if (next != kNil && (!InPool(next) || blocks[next].ulPrev != idx)) return false;
    if (next != kNil) {
        blocks[next].ulRemain += blocks[idx].ulRemain;
        blocks[next].ulPrev = prev;
    }
    if (prev != kNil) {
        blocks[prev].ulNext = next;
    } else {
        g_pool.ulRunHead = next;
    }
    return true;
}

// Starts a timer in a free block; the slot must not hold a running timer.
VOS_ErrorCode StartBlock(VOS_TimerHandle* phTm, uint32_t ulPid, uint32_t ulLength, uint32_t ulName, uint32_t uwTmSn,
                         uint8_t ucMode, VOS_RelTimerGrp* pGrp) {
    uint32_t idx = 0;
    if (const VOS_ErrorCode code = TakeFree(&idx); code != VOS_OK) return code;
    RelTimerBlock& b = g_pool.pBlocks[idx];
    b.ulPid = ulPid;
    b.ulName = ulName;
    b.uwTmSn = uwTmSn;
    b.ulLength = ulLength;
    b.ucMode = ucMode;
    b.phTm = phTm;
    b.pGrp = pGrp;
    // A length under one tick counts as one tick: the timer expires at the next tick processing,
    // and a periodic timer (or one restarted from its own routine) cannot expire over and over
    // within one processing.
    const uint32_t ticks = ulLength / kMsPerTick;
    InsertRunning(idx, ticks == 0 ? 1 : ticks);
    b.ucState = kRunning;
    if (phTm) *phTm = HandleOf(idx);
    return VOS_OK;
}

// Stops a running block; clears its slot when the slot still holds it.
VOS_ErrorCode StopBlock(uint32_t idx) {
    RelTimerBlock& b = g_pool.pBlocks[idx];
    if (b.ucState != kRunning) return VOS_FAIL(VOS_MID_RELTM, kErrNotRunning);
    if (!UnlinkRunning(idx)) return VOS_FAIL(VOS_MID_RELTM, kErrRunList);
    GiveFree(idx);
    if (b.phTm && *b.phTm == HandleOf(idx)) *b.phTm = nullptr;
    return VOS_OK;
}

// Starts a running block again with its stored owner, length, names, mode, slot and group.
VOS_ErrorCode RestartBlock(uint32_t idx) {
    const RelTimerBlock b = g_pool.pBlocks[idx];
    if (StopBlock(idx) != VOS_OK) return VOS_FAIL(VOS_MID_RELTM, kErrRestart);
    if (StartBlock(b.phTm, b.ulPid, b.ulLength, b.ulName, b.uwTmSn, b.ucMode, b.pGrp) != VOS_OK)
        return VOS_FAIL(VOS_MID_RELTM, kErrRestart);
    return VOS_OK;
}

// Expires the head of the running list (its remaining ticks are 0). False when the head could
// not be taken off the list, which would otherwise expire it again and again.
bool ExpireHead() {
    const uint32_t idx = g_pool.ulRunHead;
    const RelTimerBlock b = g_pool.pBlocks[idx];
    const VOS_ErrorCode code = b.ucMode == VOS_TIMER_PERIODIC ? RestartBlock(idx) : StopBlock(idx);
    if (code != VOS_OK && g_pool.ulRunHead == idx && g_pool.pBlocks[idx].ulRemain == 0) return false;
    if (b.pGrp && b.pGrp->TimeOutRoutine) b.pGrp->TimeOutRoutine(static_cast<uint16_t>(b.uwTmSn), b.ulName);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- pool

VOS_ErrorCode VOS_RelTimerInit() {
    VOS_LockGuard guard;
    if (g_pool.pBlocks) return VOS_OK;
    const uint32_t count = VOS_Config.ulMaxRelTimer;
    void* pvMem = VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO,
                               static_cast<uint32_t>(count * sizeof(RelTimerBlock) + alignof(RelTimerBlock) - 1));
    if (!pvMem) return VOS_FAIL(VOS_MID_RELTM, kErrNoMemory);
    RelTimerBlock* blocks = AlignedIn<RelTimerBlock>(pvMem);
    for (uint32_t i = 0; i < count; ++i) {
        RelTimerBlock* b = std::construct_at(&blocks[i]);
        b->ucState = kFree;
        b->ulPrev = kNil;
        b->ulNext = i + 1 < count ? i + 1 : kNil;
    }
    g_pool.pBlocks = blocks;
    g_pool.ulCount = count;
    g_pool.ulFreeHead = count > 0 ? 0 : kNil;
    g_pool.ulFreeTail = count > 0 ? count - 1 : kNil;
    g_pool.ulFreeCount = count;
    g_pool.ulRunHead = kNil;
    return VOS_OK;
}

uint32_t VOS_RelTimerFreeCount() {
    VOS_LockGuard guard;
    return g_pool.ulFreeCount;
}

// ---------------------------------------------------------------- single timers

VOS_ErrorCode VOS_StartRelTimer(VOS_TimerHandle* phTm, uint32_t Pid, uint32_t ulLength, uint32_t ulName,
                                uint16_t uwTmSn, uint8_t ucMode, VOS_TimerGrpHandle hTimerGrp) {
    if (ucMode != VOS_TIMER_ONESHOT && ucMode != VOS_TIMER_PERIODIC) return VOS_FAIL(VOS_MID_RELTM, kErrParameter);
    if (ucMode == VOS_TIMER_PERIODIC && !phTm) return VOS_FAIL(VOS_MID_RELTM, kErrParameter);
    VOS_LockGuard guard;
    if (phTm && *phTm) {
        if (const VOS_ErrorCode code = VOS_StopRelTimer(phTm); code != VOS_OK) return code;
    }
    return StartBlock(phTm, Pid, ulLength, ulName, uwTmSn, ucMode, hTimerGrp);
}

VOS_ErrorCode VOS_StopRelTimer(VOS_TimerHandle* phTm) {
    if (!phTm) return VOS_FAIL(VOS_MID_RELTM, kErrBadBlock);
    VOS_LockGuard guard;
    if (!*phTm) return VOS_OK;
    uint32_t idx = 0;
    if (!IndexOf(*phTm, &idx)) return VOS_FAIL(VOS_MID_RELTM, kErrBadBlock);
    if (g_pool.pBlocks[idx].phTm != phTm) return VOS_FAIL(VOS_MID_RELTM, kErrParameter);
    if (const VOS_ErrorCode code = StopBlock(idx); code != VOS_OK) return code;
    *phTm = nullptr;
    return VOS_OK;
}

VOS_ErrorCode VOS_RestartRelTimer(VOS_TimerHandle* phTm) {
    if (!phTm) return VOS_FAIL(VOS_MID_RELTM, kErrParameter);
    VOS_LockGuard guard;
    uint32_t idx = 0;
    if (!IndexOf(*phTm, &idx)) return VOS_FAIL(VOS_MID_RELTM, kErrBadBlock);
    if (g_pool.pBlocks[idx].phTm != phTm) return VOS_FAIL(VOS_MID_RELTM, kErrRestart);
    return RestartBlock(idx);
}

// ---------------------------------------------------------------- expiry

void VOS_RelTimerAdvance(uint32_t ulTicks) {
    uint32_t kept = ulTicks;
    for (;;) {
        VOS_LockGuard guard;
        if (!g_pool.pBlocks || g_pool.ulRunHead == kNil) return;
        RelTimerBlock& head = g_pool.pBlocks[g_pool.ulRunHead];
        if (head.ulRemain < kept) {
            kept -= head.ulRemain;
            head.ulRemain = 0;
        } else {
            head.ulRemain -= kept;
            kept = 0;
        }
        while (g_pool.ulRunHead != kNil && g_pool.pBlocks[g_pool.ulRunHead].ulRemain == 0) {
            if (!ExpireHead()) return;
        }
        if (kept == 0) return;
    }
}

// ---------------------------------------------------------------- groups

VOS_ErrorCode VOS_InitReltimerGrp(VOS_TimerGrpHandle* phTimerGrp, uint32_t Pid, uint16_t uwMaxTimer,
                                  VOS_TimeOutRoutine TimeOutRoutine) {
    if (!phTimerGrp || uwMaxTimer == 0) return VOS_FAIL(VOS_MID_RELTM, kErrParameter);
    const uint32_t size = static_cast<uint32_t>(sizeof(VOS_RelTimerGrp) + uwMaxTimer * sizeof(VOS_TimerHandle) +
                                                alignof(VOS_RelTimerGrp) - 1);
    void* pvMem = VOS_MemAlloc(Pid, VOS_MEMPT_HEAP_NO, size);
    if (!pvMem) return VOS_FAIL(VOS_MID_RELTM, kErrNoMemory);
    VOS_RelTimerGrp* grp = std::construct_at(AlignedIn<VOS_RelTimerGrp>(pvMem));
    grp->uwMaxTimer = uwMaxTimer;
    grp->Pid = Pid;
    grp->TimeOutRoutine = TimeOutRoutine;
    grp->pvMem = pvMem;
    VOS_TimerHandle* slots = grp->Slots();
    for (uint32_t i = 0; i < uwMaxTimer; ++i) std::construct_at(&slots[i], nullptr);
    *phTimerGrp = grp;
    return VOS_OK;
}

VOS_ErrorCode VOS_StartRelTimerofGrp(VOS_TimerGrpHandle hTimerGrp, uint16_t uwTmSn, uint32_t ulLength,
                                     uint32_t ulName, uint8_t ucMode) {
    if (!hTimerGrp) return VOS_FAIL(VOS_MID_RELTM, kErrNullGroup);
    VOS_LockGuard guard;
    if (uwTmSn >= hTimerGrp->uwMaxTimer) return VOS_FAIL(VOS_MID_RELTM, kErrTmSn);
    if (VOS_StartRelTimer(&hTimerGrp->Slots()[uwTmSn], hTimerGrp->Pid, ulLength, ulName, uwTmSn, ucMode,
                          hTimerGrp) != VOS_OK)
        return VOS_FAIL(VOS_MID_RELTM, kErrNotStarted);
    return VOS_OK;
}

VOS_ErrorCode VOS_StopRelTimerofGrp(VOS_TimerGrpHandle hTimerGrp, uint16_t uwTmSn) {
    if (!hTimerGrp) return VOS_FAIL(VOS_MID_RELTM, kErrNullGroup);
    VOS_LockGuard guard;
    if (uwTmSn >= hTimerGrp->uwMaxTimer) return VOS_FAIL(VOS_MID_RELTM, kErrTmSn);
    if (VOS_StopRelTimer(&hTimerGrp->Slots()[uwTmSn]) != VOS_OK) return VOS_FAIL(VOS_MID_RELTM, kErrStop);
    return VOS_OK;
}

VOS_ErrorCode VOS_FreeRelTimerGrp(VOS_TimerGrpHandle hTimerGrp) {
    if (!hTimerGrp) return VOS_FAIL(VOS_MID_RELTM, kErrParameter);
    VOS_LockGuard guard;
    VOS_TimerHandle* slots = hTimerGrp->Slots();
    for (uint32_t i = 0; i < hTimerGrp->uwMaxTimer; ++i) {
        // A timer that cannot be stopped still names the group: keep the record rather than
        // leave the timer pointing at freed memory.
        if (slots[i] && VOS_StopRelTimer(&slots[i]) != VOS_OK) return VOS_FAIL(VOS_MID_RELTM, kErrStop);
    }
    const uint32_t pid = hTimerGrp->Pid;
    void* pvMem = hTimerGrp->pvMem;
    hTimerGrp->Pid = VOS_RELTM_EMPTY_PID;
    hTimerGrp->uwMaxTimer = 0;
    hTimerGrp->TimeOutRoutine = nullptr;
    if (VOS_MemFree(pid, pvMem) != VOS_OK) return VOS_FAIL(VOS_MID_RELTM, kErrFreeGroup);
    return VOS_OK;
}
