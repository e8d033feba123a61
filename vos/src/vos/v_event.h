// Task event flags: 32 bits per task that any task posts and the owner waits for.
#pragma once

#include "v_task.h"

// Event-read flags.
constexpr uint32_t VOS_EV_NOWAIT = 0x1;  // do not wait
constexpr uint32_t VOS_EV_ANY = 0x2;     // any of the bits suffices (otherwise all are needed)

// Posts bits to a task. 0; 0x20000101 the task is not in use.
VOS_ErrorCode VOS_EventWrite(VOS_TaskId ulTaskID, uint32_t ulEvents);
// Waits for bits of the calling task, up to ulTimeOut ms (0: no limit). 0; 0x20000105 no wait was
// asked and the condition is not met; 0x20000104 timeout; 0x20000101 the caller is no task. In a
// task that has been deleted the call does not return (see VOS_DeleteTask).
VOS_ErrorCode VOS_EventRead(uint32_t ulEvents, uint32_t ulFlags, uint32_t ulTimeOut, uint32_t* pulRetEvents);

// ---------------------------------------------------------------- layer-internal

// 1 while the task waits for bits that have not yet satisfied it, else 0.
int VOS_EventIsWaiting(VOS_TaskId ulTaskID);
