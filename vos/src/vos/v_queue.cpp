// Named queues over ring queues (v_lque): the queue table, its ids and the waiting readers.
#include "v_queue.h"

#include "v_lque.h"
#include "v_memory.h"
#include "v_sm.h"
#include "v_task.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Queue ids 1..100; entry 0 is never handed out.
constexpr uint32_t kQueueEntries = 101;
// Tasks that may wait on one empty queue.
constexpr uint32_t kMaxWaiters = 20;

// Error numbers. The ring queue's numbers are the same and are recorded here under this module.
constexpr uint16_t kErrArg = 0x00;
constexpr uint16_t kErrNoEntry = 0x01;
constexpr uint16_t kErrNoSpace = 0x02;
constexpr uint16_t kErrNotUsed = 0x03;
// Refusals of a waiting read that have no code of their own (the read returns -1).
constexpr uint16_t kErrNotTask = kErrArg;       // the caller is no task of the layer
constexpr uint16_t kErrWaitersFull = kErrNoEntry;  // no room left in the waiting list

struct QueueRecord {
    uint32_t ulInUse;
    char achName[8];  // first 7 characters and a terminator
    uint32_t ulRingIndex;
    uint32_t ulQueOption;  // 0 or 1; no effect
    uint32_t ulMaxMsgSize;
    uint32_t ulLength;  // as given (0 for the default of 100 slots)
    // The queue's number among all queues created since start. A reader that left the lock to wait
    // compares it afterwards to tell whether its queue was deleted (and the id perhaps reused).
    uint32_t ulSerial;
    uint32_t ulWaiterNum;
    VOS_TaskId aulWaiters[kMaxWaiters];  // tasks waiting on the empty queue, first come first
};

// The named-queue table (from the static partition, built at start) and its counters.
QueueRecord* g_queueTable = nullptr;
uint32_t g_queueNum = 0;      // queues in existence
uint32_t g_totalQueNum = 0;  // queues created since start

// Records a failure under this module; ring-queue codes keep their number.
#define QUEUE_FAIL(errNo) VOS_FAIL(VOS_MID_QUEUE, static_cast<uint16_t>((errNo) & 0xFFu))

// The record of a queue in use, or null. Called with the lock held.
QueueRecord* InUse(VOS_QueueId ulQueueID) {
    if (g_queueTable == nullptr || ulQueueID == 0 || ulQueueID >= kQueueEntries) return nullptr;
    QueueRecord& q = g_queueTable[ulQueueID];
    return q.ulInUse ? &q : nullptr;
}

void RemoveWaiter(QueueRecord& q, uint32_t ulPos) {
    std::copy(q.aulWaiters + ulPos + 1, q.aulWaiters + q.ulWaiterNum, q.aulWaiters + ulPos);
    --q.ulWaiterNum;
}

void RemoveWaiterTask(QueueRecord& q, VOS_TaskId ulTaskId) {
    for (uint32_t i = 0; i < q.ulWaiterNum; ++i) {
        if (q.aulWaiters[i] == ulTaskId) {
            RemoveWaiter(q, i);
            return;
        }
    }
}

// Takes a reader out of the waiting list of the queue it read, unless that queue is gone.
class LeaveWaitingList {
public:
    LeaveWaitingList(VOS_QueueId ulQueueID, uint32_t ulSerial, VOS_TaskId ulTaskId)
        : m_ulQueueID(ulQueueID), m_ulSerial(ulSerial), m_ulTaskId(ulTaskId) {}
    ~LeaveWaitingList() {
        VOS_LockGuard guard;
        QueueRecord* q = InUse(m_ulQueueID);
        if (q != nullptr && q->ulSerial == m_ulSerial) RemoveWaiterTask(*q, m_ulTaskId);
    }
    LeaveWaitingList(const LeaveWaitingList&) = delete;
    LeaveWaitingList& operator=(const LeaveWaitingList&) = delete;

private:
    VOS_QueueId m_ulQueueID;
    uint32_t m_ulSerial;
    VOS_TaskId m_ulTaskId;
};

VOS_ErrorCode Write(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize, bool bAtHead) {
    VOS_LockGuard guard;
    if (ulQueueID >= kQueueEntries || pBufferAddr == nullptr || ulBufferSize == 0) return QUEUE_FAIL(kErrArg);
    QueueRecord* q = InUse(ulQueueID);
    if (q == nullptr) return QUEUE_FAIL(kErrNotUsed);
    if (ulBufferSize > q->ulMaxMsgSize) return QUEUE_FAIL(kErrArg);

    const VOS_ErrorCode rc = VOS_LQueWrite(q->ulRingIndex, pBufferAddr, ulBufferSize, bAtHead);
    if (rc != VOS_OK) return QUEUE_FAIL(rc);
    if (q->ulWaiterNum > 0) RemoveWaiter(*q, 0);
    return VOS_OK;
}

// The checks shared by both reads (recorded); the queue, or null. Called with the lock held.
QueueRecord* CheckRead(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize) {
    if (ulQueueID >= kQueueEntries || pBufferAddr == nullptr || ulBufferSize == 0) {
        QUEUE_FAIL(kErrArg);
        return nullptr;
    }
    QueueRecord* q = InUse(ulQueueID);
    if (q == nullptr) {
        QUEUE_FAIL(kErrNotUsed);
        return nullptr;
    }
    if (ulBufferSize < q->ulMaxMsgSize) {
        QUEUE_FAIL(kErrArg);
        return nullptr;
    }
    return q;
}

}  // namespace

VOS_ErrorCode VOS_QueueTablesInit() {
    VOS_LockGuard guard;
    const VOS_ErrorCode rc = VOS_LQueTableInit();
    if (rc != VOS_OK) return QUEUE_FAIL(rc);
    // Blocks of the static partition are only 4-aligned: ask for room to align the table.
    std::size_t space = kQueueEntries * sizeof(QueueRecord) + alignof(QueueRecord);
    void* mem = VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, static_cast<uint32_t>(space));
    if (mem == nullptr || std::align(alignof(QueueRecord), kQueueEntries * sizeof(QueueRecord), mem, space) == nullptr)
        return QUEUE_FAIL(kErrNoSpace);
    g_queueTable = static_cast<QueueRecord*>(mem);
    std::uninitialized_value_construct_n(g_queueTable, kQueueEntries);
    g_queueNum = 0;
    g_totalQueNum = 0;
    return VOS_OK;
}

VOS_ErrorCode VOS_QueueCreate(const char* pchName, uint32_t ulLength, VOS_QueueId* pulQueueID, uint32_t ulQueOption,
                              uint32_t ulMaxMsgSize) {
    VOS_LockGuard guard;
    if (ulQueOption > 1 || pulQueueID == nullptr) return QUEUE_FAIL(kErrArg);
    if (g_queueTable == nullptr) return QUEUE_FAIL(kErrNoEntry);

    VOS_QueueId id = 1;
    while (id < kQueueEntries && g_queueTable[id].ulInUse) ++id;
    if (id == kQueueEntries) return QUEUE_FAIL(kErrNoEntry);

    uint32_t ring = 0;
    const VOS_ErrorCode rc = VOS_LQueCreate(pchName, ulLength, ulMaxMsgSize, &ring);
    if (rc != VOS_OK) {
        *pulQueueID = VOS_INVALID_QUEUE;
        return QUEUE_FAIL(rc);
    }

    QueueRecord& q = g_queueTable[id];
    q = QueueRecord{};
    if (pchName != nullptr) std::memcpy(q.achName, pchName, strnlen(pchName, sizeof q.achName - 1));
    q.ulRingIndex = ring;
    q.ulQueOption = ulQueOption;
    q.ulMaxMsgSize = ulMaxMsgSize;
    q.ulLength = ulLength;
    q.ulSerial = ++g_totalQueNum;
    q.ulInUse = 1;
    ++g_queueNum;
    *pulQueueID = id;
    return VOS_OK;
}

VOS_ErrorCode VOS_QueueAsyWrite(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize) {
    return Write(ulQueueID, pBufferAddr, ulBufferSize, false);
}

VOS_ErrorCode VOS_QueueUrgAsyWrite(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize) {
    return Write(ulQueueID, pBufferAddr, ulBufferSize, true);
}

int32_t VOS_QueueRead(VOS_QueueId ulQueueID, uint32_t ulTimeOut, void* pBufferAddr, uint32_t ulBufferSize) {
    const VOS_TaskId self = VOS_GetCurrentTaskID();
    if (self == VOS_INVALID_TASK) {
        QUEUE_FAIL(kErrNotTask);
        return -1;
    }

    VOS_SmId usedSm = 0;
    uint32_t serial = 0;
    {
        VOS_LockGuard guard;
        QueueRecord* q = CheckRead(ulQueueID, pBufferAddr, ulBufferSize);
        if (q == nullptr) return -1;
        if (VOS_LQueMsgNum(q->ulRingIndex) == 0) {
            if (q->ulWaiterNum >= kMaxWaiters) {
                QUEUE_FAIL(kErrWaitersFull);
                return -1;
            }
            q->aulWaiters[q->ulWaiterNum++] = self;
        }
        usedSm = VOS_LQueUsedSm(q->ulRingIndex);
        serial = q->ulSerial;
    }
    // However the read ends (also when a deleted task unwinds out of its wait), the reader leaves
    // the waiting list of its queue, if that queue still exists.
    const LeaveWaitingList leave{ulQueueID, serial, self};

    // One count of the used-slot semaphore is one message this reader may take. A timeout or a
    // failed wait is recorded by the semaphore layer; a deletion of the queue ends the wait too.
    const VOS_ErrorCode waited = VOS_SmP(usedSm, ulTimeOut);

    VOS_LockGuard guard;
    QueueRecord* q = InUse(ulQueueID);
    if (q == nullptr || q->ulSerial != serial) {
        // Deleted meanwhile: its storage is gone, and the id may hold a new queue.
        QUEUE_FAIL(kErrNotUsed);
        return -1;
    }
    if (waited != VOS_OK) return -1;
    return VOS_LQueRead(q->ulRingIndex, pBufferAddr, ulBufferSize, true);
}

int32_t VOS_QueueAsyRead(VOS_QueueId ulQueueID, void* pBufferAddr, uint32_t ulBufferSize) {
    VOS_LockGuard guard;
    QueueRecord* q = CheckRead(ulQueueID, pBufferAddr, ulBufferSize);
    if (q == nullptr) return -1;
    return VOS_LQueRead(q->ulRingIndex, pBufferAddr, ulBufferSize, false);  // empty: quietly -1
}

int32_t VOS_QueueGetMsgNum(VOS_QueueId ulQueueID) {
    VOS_LockGuard guard;
    if (ulQueueID >= kQueueEntries) {
        QUEUE_FAIL(kErrArg);
        return -1;
    }
    const QueueRecord* q = InUse(ulQueueID);
    if (q == nullptr) {
        QUEUE_FAIL(kErrNotUsed);
        return -1;
    }
    return static_cast<int32_t>(VOS_LQueMsgNum(q->ulRingIndex));
}

VOS_ErrorCode VOS_QueueDelete(VOS_QueueId ulQueueID) {
    VOS_LockGuard guard;
    QueueRecord* q = InUse(ulQueueID);
    if (q == nullptr) return QUEUE_FAIL(kErrArg);
    const VOS_ErrorCode rc = VOS_LQueDelete(q->ulRingIndex);
    *q = QueueRecord{};
    --g_queueNum;
    return rc == VOS_OK ? VOS_OK : QUEUE_FAIL(rc);
}

uint32_t VOS_GetTotalQueNum() {
    VOS_LockGuard guard;
    return g_totalQueNum;
}

uint32_t VOS_QueueGetWaiterNum(VOS_QueueId ulQueueID) {
    VOS_LockGuard guard;
    const QueueRecord* q = InUse(ulQueueID);
    return q != nullptr ? q->ulWaiterNum : 0;
}
