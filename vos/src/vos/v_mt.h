// Error-record log and maintenance replies.
#pragma once

#include "v_base.h"
#include "v_msg.h"

#pragma pack(push, 1)
struct VOS_ErrorRecord {
    uint32_t ulSequence;  // 1 for the first record stored since start
    uint16_t uwYear;
    uint8_t ucMonth;
    uint8_t ucDay;
    uint8_t ucHour;
    uint8_t ucMinute;
    uint8_t ucSecond;
    uint32_t ulTick;
    uint32_t ulModuleBase;  // 0x2000MM00
    uint16_t uwErrNo;
    uint32_t ulLine;
    uint8_t ucParaLen;
    uint8_t aucPara[256];
};
#pragma pack(pop)
static_assert(sizeof(VOS_ErrorRecord) == 282);
static_assert(offsetof(VOS_ErrorRecord, uwYear) == 4);
static_assert(offsetof(VOS_ErrorRecord, ucMonth) == 6);
static_assert(offsetof(VOS_ErrorRecord, ucSecond) == 10);
static_assert(offsetof(VOS_ErrorRecord, ulTick) == 11);
static_assert(offsetof(VOS_ErrorRecord, ulModuleBase) == 15);
static_assert(offsetof(VOS_ErrorRecord, uwErrNo) == 19);
static_assert(offsetof(VOS_ErrorRecord, ulLine) == 21);
static_assert(offsetof(VOS_ErrorRecord, ucParaLen) == 25);
static_assert(offsetof(VOS_ErrorRecord, aucPara) == 26);

constexpr uint32_t VOS_ERRLOG_RECORDS = 50;
constexpr uint32_t VOS_MT_PID = 2;  // the maintenance module

// VOS_RecordError is declared in v_base.h.

// ---------------------------------------------------------------- maintenance queries

// A query is a message to module 2 whose byte at offset 24 is the maintenance class; each answer
// is a new message from module 0 to the querying node and module.
constexpr uint8_t VOS_MT_CLASS = 12;

enum VOS_MtCommand : uint16_t {
    VOS_MT_COUNT = 0,         // answer: count held (16-bit)
    VOS_MT_NEWEST = 1,        // argument N: the N most recent records, oldest first
    VOS_MT_BY_CLASS = 2,      // argument class: count found (16-bit), then the records of that class
    VOS_MT_UP_TO_CLASS = 3,   // argument class: as 2, for classes not above it
    VOS_MT_OLDEST = 4,        // argument N: the N oldest records
    VOS_MT_ALL = 5,           // all records, oldest first
    VOS_MT_SET_LEVEL = 6,     // argument level
    VOS_MT_GET_LEVEL = 7,     // answer: the level (8-bit)
    VOS_MT_CLEAR_OLDEST = 8,  // argument N: erase the N oldest records
    VOS_MT_CLEAR_ALL = 9,
};

enum VOS_MtStatus : uint16_t {
    VOS_MT_DONE = 0,
    VOS_MT_UNKNOWN_COMMAND = 2,
    VOS_MT_LOG_EMPTY = 3,
};

#pragma pack(push, 1)
// A query (usLength at least 7; 8 or 9 with its argument).
struct VOS_MtQuery {
    VOS_MsgHeader stHeader;
    uint32_t ulTag;
    uint16_t usCommand;
    uint8_t ucClass;  // VOS_MT_CLASS
    union {
        uint8_t ucValue;   // class or level
        uint16_t usCount;  // N
    } unArg;
};

// The fixed part of an answer; what the command returns follows at offset 36. usLength covers
// everything from offset 18: 18 + the bytes returned.
struct VOS_MtReply {
    VOS_MsgHeader stHeader;
    uint32_t ulTag;
    uint16_t usCommand;
    uint8_t ucZero;
    uint8_t ucClass;
    uint32_t ulReqNode;
    uint32_t ulReqPid;
    uint16_t usStatus;
};
#pragma pack(pop)
static_assert(offsetof(VOS_MtQuery, ulTag) == 18);
static_assert(offsetof(VOS_MtQuery, usCommand) == 22);
static_assert(offsetof(VOS_MtQuery, ucClass) == 24);
static_assert(offsetof(VOS_MtQuery, unArg) == 25);
static_assert(sizeof(VOS_MtQuery) == 27);
static_assert(offsetof(VOS_MtReply, ulTag) == 18);
static_assert(offsetof(VOS_MtReply, usCommand) == 22);
static_assert(offsetof(VOS_MtReply, ucZero) == 24);
static_assert(offsetof(VOS_MtReply, ucClass) == 25);
static_assert(offsetof(VOS_MtReply, ulReqNode) == 26);
static_assert(offsetof(VOS_MtReply, ulReqPid) == 30);
static_assert(offsetof(VOS_MtReply, usStatus) == 34);
static_assert(sizeof(VOS_MtReply) == 36);
// Error number this unit records (module 0x0C) when no message can be had for an answer; its
// parameters are the query's tag, command and class byte (7 bytes).
constexpr uint16_t VOS_MTERR_NO_REPLY_MSG = 0x0002;

constexpr uint16_t VOS_MT_REPLY_FIXED = sizeof(VOS_MtReply) - sizeof(VOS_MsgHeader);  // 18

// ---------------------------------------------------------------- layer-internal

// Start step 11: clear the log and set its level.
void VOS_ErrLogInit(uint8_t ucLevel);
uint8_t VOS_ErrLogGetLevel();
void VOS_ErrLogSetLevel(uint8_t ucLevel);
// Records held (0..50) and records stored since start.
uint32_t VOS_ErrLogCount();
uint32_t VOS_ErrLogSequence();
// Copies up to ulMax records, oldest first; returns how many.
uint32_t VOS_ErrLogSnapshot(VOS_ErrorRecord* pstOut, uint32_t ulMax);
// Whether the level admits an error number's class (its top two bits).
bool VOS_ErrLogAdmits(uint8_t ucLevel, uint16_t uwErrNo);

// Message routine of the maintenance module (module 2).
void VOS_MtMsgRoutine(VOS_MsgHeader* pMsg);
