// Task event flags: 32 bits per task that any task posts and the owner waits for.
#pragma once

#include "v_task.h"

// Event-read flags.
constexpr uint32_t VOS_EV_NOWAIT = 0x1;  // do not wait
constexpr uint32_t VOS_EV_ANY = 0x2;     // any of the bits suffices (otherwise all are needed)

VOS_ErrorCode VOS_EventWrite(VOS_TaskId ulTaskID, uint32_t ulEvents);
VOS_ErrorCode VOS_EventRead(uint32_t ulEvents, uint32_t ulFlags, uint32_t ulTimeOut, uint32_t* pulRetEvents);
