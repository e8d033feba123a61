// The engine's message payload: after the layer's 18-byte header a 16-bit message type and its
// body. Records with a pointer grow by 4 bytes against the 32-bit layout; the fields behind the
// pointer move by the same amount.
#pragma once

#include "QelApi.h"
#include "vos.h"

#include <cstddef>
#include <cstdint>

// Message types.
constexpr uint16_t QEL_MSG_TASK_RESULT = 0;            // 9 or 10 -> 8
constexpr uint16_t QEL_MSG_LOG_LINE = 1;               // 8..11 -> 11
constexpr uint16_t QEL_MSG_LOG_SETTINGS = 2;           // 8 -> 11
constexpr uint16_t QEL_MSG_LOG_TRACE = 3;              // 8 -> 11
constexpr uint16_t QEL_MSG_TASK_DYNAINFO = 4;          // 9 or 10 -> 8
constexpr uint16_t QEL_MSG_GET_MEDIA_FILE_INFO = 30;   // 8 -> 8
constexpr uint16_t QEL_MSG_START_FILETRANS = 31;
constexpr uint16_t QEL_MSG_STOP_FILETRANS = 32;
constexpr uint16_t QEL_MSG_START_FILEDOWNLOAD = 33;
constexpr uint16_t QEL_MSG_STOP_FILEDOWNLOAD = 34;
constexpr uint16_t QEL_MSG_GET_DOWNLOAD_FILE_INFO = 35;

#pragma pack(push, 1)

// The part every engine message starts with.
struct QelMsg {
    VOS_MsgHeader Header;
    uint16_t Type;  // 18
};

// A session's input or codec has ended. `SessionSerial` identifies the session beyond its
// address: a session record freed and another one allocated at the same address carry different
// serials, so a result that arrives after its session was deleted never passes for the new one.
struct QelMsg_TaskResult {
    VOS_MsgHeader Header;
    uint16_t Type;                   // 18 QEL_MSG_TASK_RESULT
    int32_t Module;                  // 20 sending module (9 or 10)
    uint8_t Result;                  // 24 0 done, 255 failed
    uint32_t Code;                   // 25 detail code
    void* Session;                   // 29
    char Path[QEL_TEXT_SIZE];        // 37 (33) the file or URL the session worked on
    uint32_t SessionSerial;          // 8741
};

// A session has made progress.
struct QelMsg_TaskDynaInfo {
    VOS_MsgHeader Header;
    uint16_t Type;                   // 18 QEL_MSG_TASK_DYNAINFO
    int32_t Module;                  // 20
    int32_t Percent;                 // 24 read as uint16
    void* Session;                   // 28
    uint32_t SessionSerial;          // 36
};

#pragma pack(pop)

static_assert(offsetof(QelMsg, Type) == 18);
static_assert(offsetof(QelMsg_TaskResult, Module) == 20);
static_assert(offsetof(QelMsg_TaskResult, Result) == 24);
static_assert(offsetof(QelMsg_TaskResult, Code) == 25);
static_assert(offsetof(QelMsg_TaskResult, Session) == 29);
static_assert(offsetof(QelMsg_TaskResult, Path) == 33 + sizeof(void*) - 4);
static_assert(offsetof(QelMsg_TaskDynaInfo, Percent) == 24);
static_assert(offsetof(QelMsg_TaskDynaInfo, Session) == 28);

// Payload lengths (type and body).
constexpr uint16_t QEL_MSG_TASK_RESULT_LENGTH = sizeof(QelMsg_TaskResult) - sizeof(VOS_MsgHeader);
constexpr uint16_t QEL_MSG_TASK_DYNAINFO_LENGTH = sizeof(QelMsg_TaskDynaInfo) - sizeof(VOS_MsgHeader);
