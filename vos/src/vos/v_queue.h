// Named queues: bounded FIFO queues of fixed-size slots that a task can wait on.
//
// Results: 0x20000500 bad argument (option not 0 or 1, id above 100, null buffer, size 0, size
// above the queue's maximum; for VOS_QueueDelete also a queue not in use); 0x20000501 no free queue
// entry; 0x20000502 storage or semaphores could not be had (also for more than 1024 slots);
// 0x20000503 queue not in use; 0x2000050A queue full; 0x2000050B a semaphore could not be closed.
#pragma once

#include "v_base.h"

using VOS_QueueId = uint32_t;
constexpr VOS_QueueId VOS_INVALID_QUEUE = 0xFFFFFFFFu;

// ulLength slots (0 means 100, at most 1024) of ulMaxMsgSize bytes; ulQueOption 0 or 1, kept only.
VOS_ErrorCode VOS_QueueCreate(const char* pchName, uint32_t ulLength, VOS_QueueId* pulQueueID, uint32_t ulQueOption,
                              uint32_t ulMaxMsgSize);
// Appends a copy at the tail; never waits.
VOS_ErrorCode VOS_QueueAsyWrite(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize);
// Puts a copy at the head, so that it is read next; never waits.
VOS_ErrorCode VOS_QueueUrgAsyWrite(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize);
// Takes the oldest message, waiting up to ulTimeOut ms (0: without limit); tasks of the layer only.
// The buffer must hold ulMaxMsgSize bytes. Length copied, or -1 (timeout, bad argument, queue not in
// use or deleted during the wait, caller no task, 20 tasks already waiting on the empty queue).
int32_t VOS_QueueRead(VOS_QueueId ulQueueID, uint32_t ulTimeOut, void* pBufferAddr, uint32_t ulBufferSize);
// Takes the oldest message without waiting. Length copied, or -1 (an empty queue records nothing).
int32_t VOS_QueueAsyRead(VOS_QueueId ulQueueID, void* pBufferAddr, uint32_t ulBufferSize);
// Messages waiting, or -1 for a bad id or a queue not in use.
int32_t VOS_QueueGetMsgNum(VOS_QueueId ulQueueID);
// Frees the storage and both semaphores; readers waiting on the queue return -1.
VOS_ErrorCode VOS_QueueDelete(VOS_QueueId ulQueueID);
// Queues created since start; never decreases.
uint32_t VOS_GetTotalQueNum();

// ---------------------------------------------------------------- layer-internal

// Start step 9: the ring-queue table and the named-queue table.
VOS_ErrorCode VOS_QueueTablesInit();
// Tasks in the waiting list of a queue (0..20), 0 for a queue not in use.
uint32_t VOS_QueueGetWaiterNum(VOS_QueueId ulQueueID);
