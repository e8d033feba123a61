// Module registry and start phases.
#pragma once

#include "v_base.h"
#include "v_msg.h"
#include "v_queue.h"

// Initialisation routine of a module or group: called with stages 0..11; 0 is success.
using VOS_PidInitRoutine = uint32_t (*)(uint32_t ulStage);
// Message routine of a module; the message belongs to the layer and is freed when it returns.
using VOS_PidMsgRoutine = void (*)(VOS_MsgHeader* pMsg);

// Records a module's routines (one may be null). 0x20001402 already registered; 0x20001400 pid
// not below 14 or both routines null.
VOS_ErrorCode VOS_RegisterPid(uint32_t ulPid, VOS_PidInitRoutine pfnInit, VOS_PidMsgRoutine pfnMsg);
// Gives a group message tasks at rows [index] and [index + 1] of the priority table. 0x20001400
// fid not below 4 or index above 12.
VOS_ErrorCode VOS_RegisterMsgTaskPrio(uint32_t ulFid, uint32_t ulPriorityIndex);
// The first / second message task of the module's group; -1 when there is none.
VOS_TaskId VOS_GetPidTask(uint32_t ulPid);
VOS_TaskId VOS_GetPidSecondTask(uint32_t ulPid);

// The group routine of a group (fid) in the static group table; the engine sets its own (group
// 3, "QEL") before VOS_Start.
void VOS_SetGroupInitRoutine(uint32_t ulFid, VOS_PidInitRoutine pfnInit);

// ---------------------------------------------------------------- layer-internal

constexpr uint32_t VOS_MAX_PID = 14;
constexpr uint32_t VOS_MAX_FID = 4;
constexpr uint32_t VOS_INIT_STAGES = 12;  // stages 0..11
constexpr uint32_t VOS_START_PHASES = 10; // phases 0..9
constexpr uint32_t VOS_MAX_PRIO_INDEX = 12;

#pragma pack(push, 1)
struct VOS_PidFidPair {
    uint32_t ulPid;
    uint32_t ulFid;
};

// Static description of a group (holds a routine address: native 64-bit, 25 bytes).
struct VOS_FidStaticEntry {
    uint32_t ulFid;
    char achName[9];
    VOS_PidInitRoutine pfnInit;
    uint32_t ulStartPhase;  // 0..9
};
#pragma pack(pop)
static_assert(sizeof(VOS_PidFidPair) == 8);

// Which group each module belongs to (row i holds pid i) and the static group table (row j
// holds fid j). Both are checked at start.
extern VOS_PidFidPair VOS_PidFidMap[VOS_MAX_PID];
extern VOS_FidStaticEntry VOS_FidStaticRecord[VOS_MAX_FID];

// Runtime record of a module (from the static partition).
struct VOS_PidRecord {
    uint32_t ulPid;
    uint32_t ulRegistered;
    VOS_PidInitRoutine pfnInit;
    VOS_PidMsgRoutine pfnMsg;
};

// Runtime record of a group (from the static partition). Its message-task queues carry message
// addresses, so their slots are sizeof(VOS_MsgHeader*) bytes (8 on this platform).
struct VOS_FidRecord {
    uint32_t ulFid;
    uint32_t ulPrioIndex;   // -1 until set
    VOS_TaskId ulTask[2];   // first and second message task, -1 until created
    VOS_QueueId ulQueue[2]; // their queues, -1 until created
};

// Error numbers this unit records (module 0x14); the returned code keeps the low byte.
constexpr uint16_t VOS_MODERR_ARGUMENT = 0x0000;
constexpr uint16_t VOS_MODERR_REGISTERED = 0x0002;
constexpr uint16_t VOS_MODERR_NO_MEMORY = 0x0003;
constexpr uint16_t VOS_MODERR_TASK_CREATE = 0x0004;
constexpr uint16_t VOS_MODERR_FOREIGN_PID = 0x0010;
constexpr uint16_t VOS_MODERR_NO_MSG_ROUTINE = 0x0011;
constexpr uint16_t VOS_MODERR_QUEUE_CREATE = 0x0017;
constexpr uint16_t VOS_MODERR_QUEUE_ATTACH = 0x0018;
constexpr uint16_t VOS_MODERR_PID_FID_MAP = 0x001D;
constexpr uint16_t VOS_MODERR_FID_TABLE = 0x001E;

// Start step 8: check the static tables and build the module and group records.
VOS_ErrorCode VOS_ModuleTablesInit();
// Entry of the root task VROOT: runs the start phases.
void VOS_RootTaskEntry(uint32_t, uint32_t, uint32_t, uint32_t);
// Entry of a group's message task: arguments fid and which (0 first, 1 second).
void VOS_MsgTaskEntry(uint32_t ulFid, uint32_t ulWhich, uint32_t, uint32_t);
