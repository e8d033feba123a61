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

// The address a caller holds is the header's; the payload follows it at offset 18.
inline uint8_t* VOS_MsgPayload(VOS_MsgHeader* pMsg) { return reinterpret_cast<uint8_t*>(pMsg) + sizeof(VOS_MsgHeader); }

// Allocates a message for usLength payload bytes and fills ulSendNode, ulSendPid and usLength;
// null when ulPid is not below 14 or no run of free blocks is long enough.
VOS_MsgHeader* VOS_AllocMsg(uint32_t ulPid, uint16_t usLength);
// Queues the message to a message task of its receiver's group. A failure after the checks of the
// sender pid, the pool address and the state has freed the message.
VOS_ErrorCode VOS_SendMsg(uint32_t ulPid, VOS_MsgHeader* pMsg);
// Waits without limit for the next message on the task's queue; null on any failure.
VOS_MsgHeader* VOS_GetMsg(VOS_TaskId ulTaskId);
// Frees a message that was allocated and never sent.
VOS_ErrorCode VOS_FreeMsg(uint32_t ulPid, VOS_MsgHeader* pMsg);
// After the message routine: frees a received message, leaves a sent one alone.
VOS_ErrorCode VOS_FreeMsgAfterUse(VOS_MsgHeader* pMsg);
// Share of the pool's blocks in use, in percent (integer division).
uint32_t VOS_GetMsgUsedPercent();

// ---------------------------------------------------------------- layer-internal

// Pool geometry: 2000 blocks of 128 bytes and one spare block after them. Every run of blocks
// begins with the guard word, the block after a run holds it too; the header sits at the run's
// start + 4, so a payload of up to 106 bytes fits one block.
constexpr uint32_t VOS_MSG_GUARD = 0xA1D538FBu;
constexpr uint32_t VOS_MSG_HEADER_OFFSET = 4;

// Block states.
constexpr uint32_t VOS_MSG_FREE = 0;
constexpr uint32_t VOS_MSG_ALLOCATED = 1;
constexpr uint32_t VOS_MSG_SENT = 2;
constexpr uint32_t VOS_MSG_RECEIVED = 3;
constexpr uint32_t VOS_MSG_CONTINUATION = 5;

// Error numbers this unit records (module 0x04); the returned code keeps the low byte.
constexpr uint16_t VOS_MSGERR_NOT_POOL_MSG = 0x0001;   // not a message of the pool
constexpr uint16_t VOS_MSGERR_BAD_STATE = 0x0002;      // the message is not in a state that allows the call
constexpr uint16_t VOS_MSGERR_NO_BLOCKS = 0x0003;      // no run of free blocks long enough
constexpr uint16_t VOS_MSGERR_RECV_PID = 0x0004;       // receiver pid not below 14
constexpr uint16_t VOS_MSGERR_NO_TASK = 0x0005;        // no message task, or the task has no queue
constexpr uint16_t VOS_MSGERR_QUEUE_REFUSED = 0x0006;  // the task's queue refused the message
constexpr uint16_t VOS_MSGERR_TASK_ID = 0x0007;        // task id out of range
constexpr uint16_t VOS_MSGERR_SEND_PID = 0x0008;       // sender pid not below 14
constexpr uint16_t VOS_MSGERR_QUEUE_READ = 0x0009;     // the queue read failed
constexpr uint16_t VOS_MSGERR_RECV_NODE = 0x000A;      // receiver node is not this node
constexpr uint16_t VOS_MSGERR_GUARD = 0x000B;          // a guard word was overwritten
constexpr uint16_t VOS_MSGERR_NO_MEMORY = 0x000C;      // no memory for the pool

// Start step 10: the message pool.
VOS_ErrorCode VOS_MsgPoolInit();
// Free blocks of the pool.
uint32_t VOS_GetMsgFreeBlockNum();
