// Module registry and start phases.
#pragma once

#include "v_base.h"
#include "v_msg.h"

// Initialisation routine of a module or group: called with stages 0..11; 0 is success.
using VOS_PidInitRoutine = uint32_t (*)(uint32_t ulStage);
// Message routine of a module; the message belongs to the layer and is freed when it returns.
using VOS_PidMsgRoutine = void (*)(VOS_MsgHeader* pMsg);

VOS_ErrorCode VOS_RegisterPid(uint32_t ulPid, VOS_PidInitRoutine pfnInit, VOS_PidMsgRoutine pfnMsg);
VOS_ErrorCode VOS_RegisterMsgTaskPrio(uint32_t ulFid, uint32_t ulPriorityIndex);
VOS_TaskId VOS_GetPidTask(uint32_t ulPid);
VOS_TaskId VOS_GetPidSecondTask(uint32_t ulPid);

// The group routine of a group (fid) in the static group table; the engine sets its own (group
// 3, "QEL") before VOS_Start.
void VOS_SetGroupInitRoutine(uint32_t ulFid, VOS_PidInitRoutine pfnInit);

// ---------------------------------------------------------------- layer-internal

// Start step 8: check the static tables and build the module and group records.
VOS_ErrorCode VOS_ModuleTablesInit();
// Entry of the root task VROOT: runs the start phases.
void VOS_RootTaskEntry(uint32_t, uint32_t, uint32_t, uint32_t);
