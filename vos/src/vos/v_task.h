// Tasks: threads with a small control block, addressed by task id 1..100.
#pragma once

#include "v_base.h"

using VOS_TaskId = uint32_t;
constexpr VOS_TaskId VOS_INVALID_TASK = 0xFFFFFFFFu;

// Entry routine of a task: the four start arguments.
using VOS_TaskEntry = void (*)(uint32_t, uint32_t, uint32_t, uint32_t);

VOS_ErrorCode VOS_CreateTask(const char* pchName, VOS_TaskId* pulTaskId, VOS_TaskEntry pfnEntry,
                             uint32_t ulPriority, uint32_t ulStackSize, const uint32_t aulArgs[4]);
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
