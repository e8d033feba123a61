// Ring queues: fixed-size slots in one block of heap storage, with a used-slot semaphore (one
// count per message) and a free-slot semaphore (one count per free slot).
#include "v_lque.h"

#include "v_memory.h"
#include "v_task.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The owner pid the ring storage is allocated and freed under.
constexpr uint32_t kStoragePid = 0;
// Each slot: a 32-bit length, then up to the maximum message size of bytes.
constexpr uint32_t kSlotHeader = 4;

struct LQueRecord {
    uint32_t ulInUse;
    char achName[4];  // first 4 characters of the name, zero-padded
    uint32_t ulSlots;
    uint32_t ulMaxMsgSize;
    VOS_SmId ulUsedSm;  // initial count 0
    VOS_SmId ulFreeSm;  // initial count ulSlots
    uint8_t* pucSlots;  // ulSlots x (ulMaxMsgSize + 4) bytes
    VOS_TaskId ulCreator;
    uint32_t ulMsgNum;
    uint32_t ulHead;  // oldest message
    uint32_t ulTail;  // next free slot
    uint32_t ulRefusedNum;
    VOS_LQueRefusal astRefusals[VOS_LQUE_REFUSALS];  // entry ulRefusedNum % 10 is written next
};

// The ring table (from the static partition, built at start).
LQueRecord* g_lqueTable = nullptr;

constexpr VOS_ErrorCode Code(uint16_t errNo) { return VOS_ErrorCodeOf(VOS_MID_LQUE, errNo); }

// The record of a ring in use, or null. Called with the lock held.
LQueRecord* InUse(uint32_t ulIndex) {
    if (g_lqueTable == nullptr || ulIndex == 0 || ulIndex >= VOS_LQUE_ENTRIES) return nullptr;
    LQueRecord& rec = g_lqueTable[ulIndex];
    return rec.ulInUse ? &rec : nullptr;
}

uint8_t* Slot(const LQueRecord& rec, uint32_t ulSlot) {
    return rec.pucSlots + static_cast<size_t>(ulSlot) * (static_cast<size_t>(rec.ulMaxMsgSize) + kSlotHeader);
}

}  // namespace

VOS_ErrorCode VOS_LQueTableInit() {
    VOS_LockGuard guard;
    // Blocks of the static partition are only 4-aligned: ask for room to align the table.
    std::size_t space = VOS_LQUE_ENTRIES * sizeof(LQueRecord) + alignof(LQueRecord);
    void* mem = VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, static_cast<uint32_t>(space));
    if (mem == nullptr || std::align(alignof(LQueRecord), VOS_LQUE_ENTRIES * sizeof(LQueRecord), mem, space) == nullptr)
        return Code(VOS_LQUE_ERR_NOSPACE);
    g_lqueTable = static_cast<LQueRecord*>(mem);
    std::uninitialized_value_construct_n(g_lqueTable, VOS_LQUE_ENTRIES);
    return VOS_OK;
}

VOS_ErrorCode VOS_LQueCreate(const char* pchName, uint32_t ulSlots, uint32_t ulMaxMsgSize, uint32_t* pulIndex) {
    VOS_LockGuard guard;
    if (g_lqueTable == nullptr || pulIndex == nullptr) return Code(VOS_LQUE_ERR_ARG);
    const uint32_t slots = ulSlots == 0 ? VOS_LQUE_DEFAULT_SLOTS : ulSlots;

    uint32_t index = 1;
    while (index < VOS_LQUE_ENTRIES && g_lqueTable[index].ulInUse) ++index;
    if (index == VOS_LQUE_ENTRIES) return Code(VOS_LQUE_ERR_NOENTRY);

    // The free-slot semaphore starts at the slot count and cannot count beyond its maximum.
    if (slots > VOS_LQUE_MAX_SLOTS) return Code(VOS_LQUE_ERR_NOSPACE);
    const uint64_t bytes = static_cast<uint64_t>(slots) * (static_cast<uint64_t>(ulMaxMsgSize) + kSlotHeader);
    if (bytes > UINT32_MAX) return Code(VOS_LQUE_ERR_NOSPACE);

    void* storage = VOS_MemAlloc(kStoragePid, VOS_MEMPT_HEAP_NO, static_cast<uint32_t>(bytes));
    if (storage == nullptr) return Code(VOS_LQUE_ERR_NOSPACE);
    VOS_SmId usedSm = 0;
    if (VOS_SmCreate("", 0, 0, &usedSm) != VOS_OK) {
        VOS_MemFree(kStoragePid, storage);
        return Code(VOS_LQUE_ERR_NOSPACE);
    }
    VOS_SmId freeSm = 0;
    if (VOS_SmCreate("", slots, 0, &freeSm) != VOS_OK) {
        VOS_SmDelete(usedSm);
        VOS_MemFree(kStoragePid, storage);
        return Code(VOS_LQUE_ERR_NOSPACE);
    }

    LQueRecord& rec = g_lqueTable[index];
    rec = LQueRecord{};
    if (pchName != nullptr) std::memcpy(rec.achName, pchName, strnlen(pchName, sizeof rec.achName));
    rec.ulSlots = slots;
    rec.ulMaxMsgSize = ulMaxMsgSize;
    rec.ulUsedSm = usedSm;
    rec.ulFreeSm = freeSm;
    rec.pucSlots = static_cast<uint8_t*>(storage);
    rec.ulCreator = VOS_GetCurrentTaskID();
    rec.ulInUse = 1;
    *pulIndex = index;
    return VOS_OK;
}

VOS_ErrorCode VOS_LQueDelete(uint32_t ulIndex) {
    VOS_LockGuard guard;
    LQueRecord* rec = InUse(ulIndex);
    if (rec == nullptr) return Code(VOS_LQUE_ERR_NOTUSED);
    // Closing the semaphores wakes every reader waiting on them with a failure; such a reader finds
    // its queue gone when it takes the lock again and never touches the freed storage.
    const VOS_ErrorCode usedRc = VOS_SmDelete(rec->ulUsedSm);
    const VOS_ErrorCode freeRc = VOS_SmDelete(rec->ulFreeSm);
    VOS_MemFree(kStoragePid, rec->pucSlots);
    *rec = LQueRecord{};
    return usedRc == VOS_OK && freeRc == VOS_OK ? VOS_OK : Code(VOS_LQUE_ERR_SMCLOSE);
}

VOS_ErrorCode VOS_LQueWrite(uint32_t ulIndex, const void* pData, uint32_t ulSize, bool bAtHead) {
    VOS_LockGuard guard;
    LQueRecord* rec = InUse(ulIndex);
    if (rec == nullptr) return Code(VOS_LQUE_ERR_NOTUSED);
    if (pData == nullptr || ulSize == 0 || ulSize > rec->ulMaxMsgSize) return Code(VOS_LQUE_ERR_ARG);

    if (rec->ulMsgNum >= rec->ulSlots) {
        rec->astRefusals[rec->ulRefusedNum % VOS_LQUE_REFUSALS] = {VOS_GetCurrentTaskID(), VOS_LQUE_REFUSAL_VALUE};
        ++rec->ulRefusedNum;
        return Code(VOS_LQUE_ERR_FULL);
    }

    uint32_t slot;
    if (bAtHead) {
        rec->ulHead = rec->ulHead == 0 ? rec->ulSlots - 1 : rec->ulHead - 1;
        slot = rec->ulHead;
    } else {
        slot = rec->ulTail;
        rec->ulTail = (rec->ulTail + 1) % rec->ulSlots;
    }
    uint8_t* p = Slot(*rec, slot);
    std::memcpy(p, &ulSize, kSlotHeader);
    std::memcpy(p + kSlotHeader, pData, ulSize);
    ++rec->ulMsgNum;

    // The counts follow the slots: one free slot fewer (never waited for), one message more.
    VOS_Sm_AsyP(rec->ulFreeSm);
    VOS_SmV(rec->ulUsedSm);
    return VOS_OK;
}

int32_t VOS_LQueRead(uint32_t ulIndex, void* pBuffer, uint32_t ulBufferSize, bool bCountTaken) {
    VOS_LockGuard guard;
    LQueRecord* rec = InUse(ulIndex);
    if (rec == nullptr || pBuffer == nullptr || rec->ulMsgNum == 0) return -1;
    // Without a count of its own, a reader may take only a message no waiting reader has claimed.
    if (!bCountTaken && VOS_Sm_AsyP(rec->ulUsedSm) != VOS_OK) return -1;

    const uint8_t* p = Slot(*rec, rec->ulHead);
    uint32_t length;
    std::memcpy(&length, p, kSlotHeader);
    const uint32_t copied = std::min(length, ulBufferSize);
    std::memcpy(pBuffer, p + kSlotHeader, copied);
    rec->ulHead = (rec->ulHead + 1) % rec->ulSlots;
    --rec->ulMsgNum;

    VOS_SmV(rec->ulFreeSm);
    return static_cast<int32_t>(copied);
}

VOS_SmId VOS_LQueUsedSm(uint32_t ulIndex) {
    VOS_LockGuard guard;
    const LQueRecord* rec = InUse(ulIndex);
    return rec != nullptr ? rec->ulUsedSm : 0;
}

uint32_t VOS_LQueMsgNum(uint32_t ulIndex) {
    VOS_LockGuard guard;
    const LQueRecord* rec = InUse(ulIndex);
    return rec != nullptr ? rec->ulMsgNum : 0;
}

uint32_t VOS_LQueGetRefusals(uint32_t ulIndex, VOS_LQueRefusal* pstOut) {
    VOS_LockGuard guard;
    const LQueRecord* rec = InUse(ulIndex);
    if (rec == nullptr) return 0;
    if (pstOut != nullptr) {
        const uint32_t kept = std::min(rec->ulRefusedNum, VOS_LQUE_REFUSALS);
        const uint32_t first = rec->ulRefusedNum - kept;
        for (uint32_t i = 0; i < kept; ++i) pstOut[i] = rec->astRefusals[(first + i) % VOS_LQUE_REFUSALS];
    }
    return rec->ulRefusedNum;
}
