// Message pool and routing: messages between modules (PIDs).
#pragma once

#include "v_base.h"
#include "v_task.h"

#pragma pack(push, 1)
// At the start of every message; the payload follows at offset 18.
struct VOS_MsgHeader {
    uint32_t ulSendNode;  // VOS_LocalNodeId
    uint32_t ulSendPid;
    uint32_t ulRecvNode;  // must equal VOS_LocalNodeId
    uint32_t ulRecvPid;   // 0..13
    uint16_t usLength;    // payload bytes
};
#pragma pack(pop)
static_assert(sizeof(VOS_MsgHeader) == 18);
static_assert(offsetof(VOS_MsgHeader, ulSendNode) == 0);
static_assert(offsetof(VOS_MsgHeader, ulSendPid) == 4);
static_assert(offsetof(VOS_MsgHeader, ulRecvNode) == 8);
static_assert(offsetof(VOS_MsgHeader, ulRecvPid) == 12);
static_assert(offsetof(VOS_MsgHeader, usLength) == 16);

VOS_MsgHeader* VOS_AllocMsg(uint32_t ulPid, uint16_t usLength);
VOS_ErrorCode VOS_SendMsg(uint32_t ulPid, VOS_MsgHeader* pMsg);
VOS_MsgHeader* VOS_GetMsg(VOS_TaskId ulTaskId);
VOS_ErrorCode VOS_FreeMsg(uint32_t ulPid, VOS_MsgHeader* pMsg);
VOS_ErrorCode VOS_FreeMsgAfterUse(VOS_MsgHeader* pMsg);
uint32_t VOS_GetMsgUsedPercent();

// ---------------------------------------------------------------- layer-internal

// Start step 10: the message pool.
VOS_ErrorCode VOS_MsgPoolInit();
