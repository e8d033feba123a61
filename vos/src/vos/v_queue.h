// Named queues: bounded FIFO queues of fixed-size slots that a task can wait on.
#pragma once

#include "v_base.h"

using VOS_QueueId = uint32_t;
constexpr VOS_QueueId VOS_INVALID_QUEUE = 0xFFFFFFFFu;

VOS_ErrorCode VOS_QueueCreate(const char* pchName, uint32_t ulLength, VOS_QueueId* pulQueueID, uint32_t ulQueOption,
                              uint32_t ulMaxMsgSize);
VOS_ErrorCode VOS_QueueAsyWrite(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize);
VOS_ErrorCode VOS_QueueUrgAsyWrite(VOS_QueueId ulQueueID, const void* pBufferAddr, uint32_t ulBufferSize);
// Length copied, or -1.
int32_t VOS_QueueRead(VOS_QueueId ulQueueID, uint32_t ulTimeOut, void* pBufferAddr, uint32_t ulBufferSize);
int32_t VOS_QueueAsyRead(VOS_QueueId ulQueueID, void* pBufferAddr, uint32_t ulBufferSize);
int32_t VOS_QueueGetMsgNum(VOS_QueueId ulQueueID);
VOS_ErrorCode VOS_QueueDelete(VOS_QueueId ulQueueID);
uint32_t VOS_GetTotalQueNum();

// ---------------------------------------------------------------- layer-internal

// Start step 9: the ring-queue table and the named-queue table.
VOS_ErrorCode VOS_QueueTablesInit();
