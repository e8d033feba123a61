// Ring queues: the store of fixed-size message slots under every named queue (v_queue), with the
// two counting semaphores a reader waits on. Only v_queue uses them. Their result codes carry
// module VOS_MID_LQUE and are not recorded here: v_queue records them under its own module.
//
// All functions take the layer's lock themselves (it is re-entrant); none of them waits.
#pragma once

#include "v_base.h"
#include "v_sm.h"

// Ring records 1..100 are handed out; record 0 never.
constexpr uint32_t VOS_LQUE_ENTRIES = 101;
// Slot count of a ring created with 0 slots.
constexpr uint32_t VOS_LQUE_DEFAULT_SLOTS = 100;
// At most as many slots as the free-slot semaphore can count.
constexpr uint32_t VOS_LQUE_MAX_SLOTS = 1024;
// Refusals kept per ring, and the value noted with each.
constexpr uint32_t VOS_LQUE_REFUSALS = 10;
constexpr uint32_t VOS_LQUE_REFUSAL_VALUE = 0x10000;

// Error numbers; v_queue records them under its own module with the same numbers.
constexpr uint16_t VOS_LQUE_ERR_ARG = 0x00;       // bad index or argument
constexpr uint16_t VOS_LQUE_ERR_NOENTRY = 0x01;   // no free ring record
constexpr uint16_t VOS_LQUE_ERR_NOSPACE = 0x02;   // storage or semaphores could not be had
constexpr uint16_t VOS_LQUE_ERR_NOTUSED = 0x03;   // ring not in use
constexpr uint16_t VOS_LQUE_ERR_FULL = 0x0A;      // every slot holds a message
constexpr uint16_t VOS_LQUE_ERR_SMCLOSE = 0x0B;   // a semaphore could not be closed

// One refused write: the writer's task id (-1 for a thread that is no task) and 0x10000.
struct VOS_LQueRefusal {
    uint32_t ulTaskId;
    uint32_t ulValue;
};

// Start step 9 (first half): the ring table, from the static partition.
VOS_ErrorCode VOS_LQueTableInit();

// Takes a free ring record with ulSlots slots (0 means 100) of ulMaxMsgSize bytes, its storage from
// the heap partition and its two semaphores. On failure nothing is kept.
VOS_ErrorCode VOS_LQueCreate(const char* pchName, uint32_t ulSlots, uint32_t ulMaxMsgSize, uint32_t* pulIndex);
// Closes both semaphores (waking their waiters with a failure) and frees the storage.
VOS_ErrorCode VOS_LQueDelete(uint32_t ulIndex);

// Stores a copy of ulSize (1..max) bytes at the tail, or at the head so that it is read next.
VOS_ErrorCode VOS_LQueWrite(uint32_t ulIndex, const void* pData, uint32_t ulSize, bool bAtHead);
// Takes the oldest message into the buffer; the bytes copied, or -1 when there is none. A caller
// that has already taken a count of the used-slot semaphore (a reader that waited) says so with
// bCountTaken; otherwise the count is taken here without waiting, and a message whose count a
// waiting reader already holds is not available (-1).
int32_t VOS_LQueRead(uint32_t ulIndex, void* pBuffer, uint32_t ulBufferSize, bool bCountTaken);

// The used-slot semaphore (one count per message), 0 for a ring not in use.
VOS_SmId VOS_LQueUsedSm(uint32_t ulIndex);
// Messages held, 0 for a ring not in use.
uint32_t VOS_LQueMsgNum(uint32_t ulIndex);
// Refused writes since creation; copies the last min(count, 10) refusals, oldest first, to pstOut
// (room for VOS_LQUE_REFUSALS) when it is not null.
uint32_t VOS_LQueGetRefusals(uint32_t ulIndex, VOS_LQueRefusal* pstOut);
