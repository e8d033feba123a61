// The engine's messages: the payload after the layer's 18-byte header is a 16-bit message type
// and its body. Offsets in the comments count from the start of the message; bodies that hold a
// pointer are 4 bytes longer than with 32-bit pointers, and the payload lengths grow with them.
#pragma once

#include "QelApi.h"
#include "vos.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Message types.
enum QelMsgType : uint16_t {
    QelMsg_TaskResult = 0,          // 9 or 10 -> 8
    QelMsg_LogLine = 1,             // 8..11 -> 11
    QelMsg_LogSettings = 2,         // 8 -> 11
    QelMsg_LogTrace = 3,            // 8 -> 11
    QelMsg_TaskDynaInfo = 4,        // 9 or 10 -> 8
    QelMsg_GetMediaFileInfo = 30,   // 8 -> 8
    QelMsg_StartFiletrans = 31,
    QelMsg_StopFiletrans = 32,
    QelMsg_StartFiledownload = 33,
    QelMsg_StopFiledownload = 34,
    QelMsg_GetDownloadFileInfo = 35,
    QelMsg_RoutineStart = 36,       // 8 -> 8: the routine start, once the message task runs
    QelMsg_RoutineCall = 37,        // 8 -> 8: a call carried out on the routine task
};

struct CodecSetNode;
struct FileDownloadParams;

#pragma pack(push, 1)

struct QelMsgHead {
    VOS_MsgHeader Header;   //  0
    uint16_t Type;          // 18
};

// `SessionSerial` names the session beyond its address: a session deleted and another one made at
// the same address carry different serials, so a message of the old one never passes for the new.
struct QelTaskResultMsg {
    QelMsgHead Head;
    int32_t Module;                 // 20 sending module
    uint8_t Result;                 // 24 0 done
    uint32_t Detail;                // 25 detail code
    void* Session;                  // 29
    char Path[QEL_TEXT_SIZE];       // 37 (33) the file the session worked on
    uint32_t SessionSerial;         // 8741
};

struct QelTaskDynaInfoMsg {
    QelMsgHead Head;
    int32_t Module;                 // 20
    int32_t Percent;                // 24 read as uint16
    void* Session;                  // 28
    uint32_t SessionSerial;         // 36
};

struct QelSourceMsg {               // types 30 and 35
    QelMsgHead Head;
    SourceRecord Source;            // 20
};

struct QelStartFiledownloadMsg {
    QelMsgHead Head;
    uint32_t JobId;                 // 20
    SourceNode* Sources;            // 24 the engine's copy of the chain
    FileDownloadParams* Params;     // 32 (28) the engine's copy of the job block
};

struct QelStartFiletransMsg {
    QelMsgHead Head;
    uint32_t JobId;                 // 20
    CodecSetNode* Outputs;          // 24 the engine's copy of the output list
    SourceNode* Sources;            // 32 (28) the engine's copy of the source list
    uint8_t Params[35962];          // 40 (32) the job block, inline
};

struct QelBareMsg {                 // type 36
    QelMsgHead Head;
};

struct QelJobIdMsg {                // types 32 and 34
    QelMsgHead Head;
    uint32_t JobId;                 // 20
};

struct QelRoutineCallMsg {
    QelMsgHead Head;
    void* Call;                     // 20 the call record the caller waits on
};

constexpr size_t QEL_LOG_TEXT_MAX = 512;

struct QelLogLineMsg {
    QelMsgHead Head;
    int32_t Module;                 // 20 module of the line
    int32_t Level;                  // 24
    int32_t Length;                 // 28 text length
    char Text[QEL_LOG_TEXT_MAX + 1];  // 32 at most 512 characters
};

struct QelLogSettingsMsg {
    QelMsgHead Head;
    int32_t Active;                 // 20 1 or 0
    uint8_t Level;                  // 24 compared as a signed byte
    int32_t Module;                 // 25 engine module number, 0 all
    int32_t FileLogging;            // 29 1
    int32_t FileOff;                // 33 1 keeps lines out of the file
    int32_t Reserved37;             // 37 0
    uint8_t Reserved41;             // 41 0
};

struct QelLogTraceMsg {
    QelMsgHead Head;
    LogTraceCallBack Callback;      // 20
};

#pragma pack(pop)

constexpr size_t QEL_PTR_EXTRA = sizeof(void*) - 4;

static_assert(sizeof(QelMsgHead) == 20);
static_assert(offsetof(QelTaskResultMsg, Result) == 24 && offsetof(QelTaskResultMsg, Detail) == 25);
static_assert(offsetof(QelTaskResultMsg, Session) == 29 && offsetof(QelTaskResultMsg, Path) == 33 + QEL_PTR_EXTRA);
static_assert(sizeof(QelTaskResultMsg) - sizeof(VOS_MsgHeader) == 8719 + QEL_PTR_EXTRA + 4);
static_assert(offsetof(QelTaskDynaInfoMsg, Session) == 28);
static_assert(sizeof(QelTaskDynaInfoMsg) - sizeof(VOS_MsgHeader) == 14 + QEL_PTR_EXTRA + 4);
static_assert(sizeof(QelSourceMsg) - sizeof(VOS_MsgHeader) == 8974);
static_assert(offsetof(QelStartFiledownloadMsg, Params) == 28 + QEL_PTR_EXTRA);
static_assert(sizeof(QelStartFiledownloadMsg) - sizeof(VOS_MsgHeader) == 14 + 2 * QEL_PTR_EXTRA);
static_assert(sizeof(QelStartFiletransMsg) - sizeof(VOS_MsgHeader) == 35976 + 2 * QEL_PTR_EXTRA);
static_assert(sizeof(QelJobIdMsg) - sizeof(VOS_MsgHeader) == 6);
static_assert(offsetof(QelLogLineMsg, Text) == 32);
static_assert(sizeof(QelLogLineMsg) - sizeof(VOS_MsgHeader) == 527);
static_assert(offsetof(QelLogSettingsMsg, Module) == 25 && offsetof(QelLogSettingsMsg, Reserved41) == 41);
static_assert(sizeof(QelLogSettingsMsg) - sizeof(VOS_MsgHeader) == 24);
static_assert(sizeof(QelLogTraceMsg) - sizeof(VOS_MsgHeader) == 6 + QEL_PTR_EXTRA);

// The payload length of a message record.
template <typename Msg>
constexpr uint16_t QelPayloadLength() {
    return static_cast<uint16_t>(sizeof(Msg) - sizeof(VOS_MsgHeader));
}

// Allocates a message of record type Msg from `module`, addressed to `recvModule` on this node,
// with the type set and the rest of the body cleared; null when the pool has no room.
template <typename Msg>
Msg* QelNewMsg(uint32_t module, uint32_t recvModule, QelMsgType type) {
    VOS_MsgHeader* header = VOS_AllocMsg(module, QelPayloadLength<Msg>());
    if (!header) return nullptr;
    header->ulRecvNode = VOS_LocalNodeId;
    header->ulRecvPid = recvModule;
    auto* msg = reinterpret_cast<Msg*>(header);
    std::memset(reinterpret_cast<uint8_t*>(msg) + sizeof(VOS_MsgHeader), 0, QelPayloadLength<Msg>());
    msg->Head.Type = type;
    return msg;
}

// The message as a record of type Msg when its payload is long enough for it, else null.
template <typename Msg>
Msg* QelMsgAs(VOS_MsgHeader* header) {
    if (!header || header->usLength < QelPayloadLength<Msg>()) return nullptr;
    return reinterpret_cast<Msg*>(header);
}

// The message type, or 0xFFFF when the payload holds none.
inline uint16_t QelMsgTypeOf(const VOS_MsgHeader* header) {
    if (!header || header->usLength < sizeof(uint16_t)) return 0xFFFFu;
    uint16_t type;
    std::memcpy(&type, reinterpret_cast<const uint8_t*>(header) + sizeof(VOS_MsgHeader), sizeof type);
    return type;
}

// Sends a message made by QelNewMsg; the layer frees it when the send fails.
template <typename Msg>
VOS_ErrorCode QelSendMsg(uint32_t module, Msg* msg) {
    return VOS_SendMsg(module, &msg->Head.Header);
}

// The 16-byte item a session timer puts on a core queue.
struct QelTick {
    uint32_t Kind;       // 1 decoder, 2 encoder, 3 playback
    uint32_t Code;       // 10 decoder tick, 11 encoder tick, 12 playback tick
    uint32_t TimerNum;
    uint32_t Reserved;   // 0
};
static_assert(sizeof(QelTick) == 16);
