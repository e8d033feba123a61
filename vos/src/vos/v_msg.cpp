// Message pool and routing.
//
// The pool is one array of 128-byte blocks from the static partition with one spare block at its
// end. A message is a run of consecutive blocks: the guard word, the header at the run's start + 4,
// then the payload. Only the message's address travels through the receiving task's queue; on
// this platform that is an 8-byte pointer, so message-task queues have slots of that size.
#include "v_msg.h"

#include "v_memory.h"
#include "v_module.h"
#include "v_queue.h"
#include "v_task.h"

#include <cstring>
#include <new>

namespace {

struct MsgBlockDesc {
    uint32_t ulState;
    uint8_t* pBlock;
    VOS_TaskId ulHolder;  // the message task that received it (received state only)
};

struct MsgPool {
    uint8_t* pBlocks = nullptr;        // ulBlocks + 1 blocks (the last one is the spare)
    MsgBlockDesc* pDesc = nullptr;     // one per block of the pool proper
    uint32_t ulBlocks = 0;
    uint32_t ulShift = 7;
    uint32_t ulFree = 0;
    uint32_t ulRover = 0;              // the block after the last allocated run
};

MsgPool g_pool;

uint32_t BlockSize() { return 1u << g_pool.ulShift; }

uint8_t* BlockAt(uint32_t index) { return g_pool.pBlocks + (static_cast<size_t>(index) << g_pool.ulShift); }

void WriteGuard(uint32_t index) { std::memcpy(BlockAt(index), &VOS_MSG_GUARD, sizeof VOS_MSG_GUARD); }

bool GuardIntact(uint32_t index) {
    uint32_t word;
    std::memcpy(&word, BlockAt(index), sizeof word);
    return word == VOS_MSG_GUARD;
}

// The pool address check: the block start (message - 4) lies on a block of the pool proper.
bool BlockIndexOf(const VOS_MsgHeader* pMsg, uint32_t* pulIndex) {
    if (!g_pool.pBlocks || !pMsg) return false;
    const auto addr = reinterpret_cast<uintptr_t>(pMsg);
    const auto first = reinterpret_cast<uintptr_t>(g_pool.pBlocks);
    if (addr < first + VOS_MSG_HEADER_OFFSET) return false;
    const uintptr_t offset = addr - VOS_MSG_HEADER_OFFSET - first;
    if (offset & (BlockSize() - 1)) return false;
    const uintptr_t index = offset >> g_pool.ulShift;
    if (index >= g_pool.ulBlocks) return false;
    *pulIndex = static_cast<uint32_t>(index);
    return true;
}

uint32_t BlocksFor(uint16_t usLength) {
    const uint32_t bytes = VOS_MSG_HEADER_OFFSET + sizeof(VOS_MsgHeader) + usLength;
    return (bytes + BlockSize() - 1) >> g_pool.ulShift;
}

// The block after the run that starts at index (the spare block when the run ends the pool).
uint32_t BlockAfterRun(uint32_t index) {
    uint32_t next = index + 1;
    while (next < g_pool.ulBlocks && g_pool.pDesc[next].ulState == VOS_MSG_CONTINUATION) ++next;
    return next;
}

// First block of a free run of `need` blocks in [from, to), or ulBlocks when there is none.
uint32_t FindRun(uint32_t from, uint32_t to, uint32_t need) {
    uint32_t run = 0;
    for (uint32_t i = from; i < to; ++i) {
        run = g_pool.pDesc[i].ulState == VOS_MSG_FREE ? run + 1 : 0;
        if (run == need) return i + 1 - need;
    }
    return g_pool.ulBlocks;
}

// Next-fit allocation of a run (lock held); returns its first block or ulBlocks.
uint32_t AllocBlocks(uint32_t need) {
    if (need == 0 || need > g_pool.ulFree) return g_pool.ulBlocks;
    uint32_t first = FindRun(g_pool.ulRover, g_pool.ulBlocks, need);
    if (first == g_pool.ulBlocks) {
        const uint64_t limit = static_cast<uint64_t>(g_pool.ulRover) + need - 1;
        first = FindRun(0, static_cast<uint32_t>(limit < g_pool.ulBlocks ? limit : g_pool.ulBlocks), need);
        if (first == g_pool.ulBlocks) return first;
    }
    g_pool.pDesc[first].ulState = VOS_MSG_ALLOCATED;
    for (uint32_t i = 1; i < need; ++i) g_pool.pDesc[first + i].ulState = VOS_MSG_CONTINUATION;
    g_pool.ulFree -= need;
    g_pool.ulRover = first + need;
    WriteGuard(first);
    WriteGuard(first + need);  // the spare block when the run ends the pool
    return first;
}

// Frees the run that starts at index (lock held).
void FreeBlocks(uint32_t index) {
    g_pool.pDesc[index].ulState = VOS_MSG_FREE;
    g_pool.pDesc[index].ulHolder = VOS_INVALID_TASK;
    ++g_pool.ulFree;
    for (uint32_t i = index + 1; i < g_pool.ulBlocks && g_pool.pDesc[i].ulState == VOS_MSG_CONTINUATION; ++i) {
        g_pool.pDesc[i].ulState = VOS_MSG_FREE;
        ++g_pool.ulFree;
    }
}

}  // namespace

VOS_ErrorCode VOS_MsgPoolInit() {
    VOS_LockGuard guard;
    const uint32_t blocks = VOS_Config.ulMsgBlocks;
    const uint32_t shift = VOS_Config.ulMsgBlockShift;
    auto* pBlocks = static_cast<uint8_t*>(VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, (blocks + 1) << shift));
    auto* pDesc = static_cast<MsgBlockDesc*>(VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, blocks * sizeof(MsgBlockDesc)));
    if (!pBlocks || !pDesc) {
        // The static partition gives nothing back; a failure here ends the start anyway.
        return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_NO_MEMORY);
    }
    g_pool.pBlocks = pBlocks;
    g_pool.pDesc = pDesc;
    g_pool.ulBlocks = blocks;
    g_pool.ulShift = shift;
    g_pool.ulFree = blocks;
    g_pool.ulRover = 0;
    for (uint32_t i = 0; i < blocks; ++i) new (&pDesc[i]) MsgBlockDesc{VOS_MSG_FREE, BlockAt(i), VOS_INVALID_TASK};
    for (uint32_t i = 0; i <= blocks; ++i) WriteGuard(i);
    return VOS_OK;
}

VOS_MsgHeader* VOS_AllocMsg(uint32_t ulPid, uint16_t usLength) {
    if (ulPid >= VOS_Config.ulMaxPid) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_SEND_PID);
        return nullptr;
    }
    VOS_LockGuard guard;
    if (!g_pool.pBlocks) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_NO_BLOCKS);
        return nullptr;
    }
    const uint32_t first = AllocBlocks(BlocksFor(usLength));
    if (first == g_pool.ulBlocks) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_NO_BLOCKS);
        return nullptr;
    }
    auto* pMsg = reinterpret_cast<VOS_MsgHeader*>(BlockAt(first) + VOS_MSG_HEADER_OFFSET);
    pMsg->ulSendNode = VOS_LocalNodeId;
    pMsg->ulSendPid = ulPid;
    pMsg->usLength = usLength;
    return pMsg;
}

VOS_ErrorCode VOS_SendMsg(uint32_t ulPid, VOS_MsgHeader* pMsg) {
    if (ulPid >= VOS_Config.ulMaxPid) return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_SEND_PID);

    uint32_t queueId = VOS_INVALID_QUEUE;
    uint32_t index = 0;
    {
        VOS_LockGuard guard;
        // A message outside the pool is never touched.
        if (!BlockIndexOf(pMsg, &index)) return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_NOT_POOL_MSG);
        // A message already free or queued is not ours to free again.
        const uint32_t state = g_pool.pDesc[index].ulState;
        if (state != VOS_MSG_ALLOCATED && state != VOS_MSG_RECEIVED) return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_BAD_STATE);

        g_pool.pDesc[index].ulState = VOS_MSG_SENT;
        g_pool.pDesc[index].ulHolder = VOS_INVALID_TASK;
        if (!GuardIntact(BlockAfterRun(index))) VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_GUARD);

        uint16_t errNo = 0;
        uint32_t taskId = VOS_INVALID_TASK;
        if (pMsg->ulRecvNode != VOS_LocalNodeId) {
            errNo = VOS_MSGERR_RECV_NODE;
        } else if (pMsg->ulRecvPid >= VOS_Config.ulMaxPid) {
            errNo = VOS_MSGERR_RECV_PID;
        } else {
            // The timer sender's messages go to the group's second task, all others to the first.
            taskId = pMsg->ulSendPid == 1 ? VOS_GetPidSecondTask(pMsg->ulRecvPid) : VOS_GetPidTask(pMsg->ulRecvPid);
            queueId = taskId == VOS_INVALID_TASK ? VOS_INVALID_QUEUE : VOS_GetTaskQueue(taskId);
            if (queueId == VOS_INVALID_QUEUE) errNo = VOS_MSGERR_NO_TASK;
        }
        if (errNo != 0) {
            FreeBlocks(index);
            return VOS_FAIL(VOS_MID_MSG, errNo);
        }
    }

    // Outside the lock: the queue write never waits. Once written, the message is the receiver's.
    if (VOS_QueueAsyWrite(queueId, &pMsg, sizeof pMsg) != VOS_OK) {
        VOS_LockGuard guard;
        FreeBlocks(index);
        return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_QUEUE_REFUSED);
    }
    return VOS_OK;
}

VOS_MsgHeader* VOS_GetMsg(VOS_TaskId ulTaskId) {
    if (ulTaskId == 0 || ulTaskId > VOS_Config.ulMaxTask) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_TASK_ID);
        return nullptr;
    }
    const uint32_t queueId = VOS_GetTaskQueue(ulTaskId);
    if (queueId == VOS_INVALID_QUEUE) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_NO_TASK);
        return nullptr;
    }
    VOS_MsgHeader* pMsg = nullptr;
    if (VOS_QueueRead(queueId, 0, &pMsg, sizeof pMsg) != static_cast<int32_t>(sizeof pMsg)) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_QUEUE_READ);
        return nullptr;
    }

    VOS_LockGuard guard;
    uint32_t index;
    if (!BlockIndexOf(pMsg, &index)) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_NOT_POOL_MSG);
        return nullptr;
    }
    // Only a queued message is this task's; anything else is left to its owner.
    if (g_pool.pDesc[index].ulState != VOS_MSG_SENT) {
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_BAD_STATE);
        return nullptr;
    }
    if (!GuardIntact(index) || !GuardIntact(BlockAfterRun(index))) {
        FreeBlocks(index);
        VOS_RECORD(VOS_MID_MSG, VOS_MSGERR_GUARD);
        return nullptr;
    }
    g_pool.pDesc[index].ulState = VOS_MSG_RECEIVED;
    g_pool.pDesc[index].ulHolder = ulTaskId;
    return pMsg;
}

VOS_ErrorCode VOS_FreeMsg(uint32_t ulPid, VOS_MsgHeader* pMsg) {
    if (ulPid >= VOS_Config.ulMaxPid) return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_SEND_PID);
    VOS_LockGuard guard;
    uint32_t index;
    if (!BlockIndexOf(pMsg, &index)) return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_NOT_POOL_MSG);
    if (g_pool.pDesc[index].ulState != VOS_MSG_ALLOCATED) return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_BAD_STATE);
    FreeBlocks(index);
    return VOS_OK;
}

VOS_ErrorCode VOS_FreeMsgAfterUse(VOS_MsgHeader* pMsg) {
    const VOS_TaskId self = VOS_GetCurrentTaskID();
    VOS_LockGuard guard;
    uint32_t index;
    if (!BlockIndexOf(pMsg, &index)) return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_NOT_POOL_MSG);
    const MsgBlockDesc& desc = g_pool.pDesc[index];
    switch (desc.ulState) {
        case VOS_MSG_RECEIVED:
            // Received by another message task: the routine sent it on (or its blocks were
            // freed and taken again) and that task has it now.
            if (desc.ulHolder != self) return VOS_OK;
            FreeBlocks(index);
            return VOS_OK;
        case VOS_MSG_SENT: return VOS_OK;  // sent on by its routine: the new receiver's now
        default: return VOS_FAIL(VOS_MID_MSG, VOS_MSGERR_BAD_STATE);
    }
}

uint32_t VOS_GetMsgUsedPercent() {
    VOS_LockGuard guard;
    if (g_pool.ulBlocks == 0) return 0;
    return (g_pool.ulBlocks - g_pool.ulFree) * 100 / g_pool.ulBlocks;
}

uint32_t VOS_GetMsgFreeBlockNum() {
    VOS_LockGuard guard;
    return g_pool.ulFree;
}
