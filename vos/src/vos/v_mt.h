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
