// Error-record log and maintenance replies.
#include "v_mt.h"

#include "v_abstm.h"
#include "v_fs.h"

#include <cstring>

namespace {

struct ErrLogState {
    uint32_t ulMarker = 0xABCD;
    uint8_t ucLevel = 2;
    uint32_t ulWriteIndex = 0;  // 0..49
    uint32_t ulCount = 0;       // records held, 0..50
    uint32_t ulSequence = 0;    // records stored since start
    VOS_ErrorRecord astRing[VOS_ERRLOG_RECORDS];
};

ErrLogState g_log;

}  // namespace

bool VOS_ErrLogAdmits(uint8_t ucLevel, uint16_t uwErrNo) {
    const unsigned errClass = uwErrNo >> 14;
    switch (ucLevel) {
        case 0: return errClass == 0;
        case 1: return errClass == 1;
        case 2: return errClass <= 1;
        case 3:
        case 5: return errClass == 3;
        case 4: return errClass <= 2;
        case 6: return true;
        default: return false;
    }
}

void VOS_RecordError(const char* pchFile, uint32_t ulLine, uint32_t ulModuleBase, uint16_t uwErrNo,
                     uint8_t ucParaLen, const void* pPara) {
    if (!pPara) ucParaLen = 0;
    VOS_Printf("\r\nAn error occured. file:%s, line:%d, module:%d, Error:%d", pchFile ? pchFile : "",
               static_cast<int>(ulLine), static_cast<int>(ulModuleBase), static_cast<int>(uwErrNo));
    if (ucParaLen > 0) {
        VOS_Printf(" Para(Char):");
        const auto* bytes = static_cast<const uint8_t*>(pPara);
        for (uint8_t i = 0; i < ucParaLen; ++i) VOS_Printf("%c", bytes[i]);
    }

    VOS_LockGuard guard;
    if (!VOS_ErrLogAdmits(g_log.ucLevel, uwErrNo)) return;

    VOS_CalendarRecord cal{};
    VOS_GetCalendar(&cal);

    VOS_ErrorRecord& rec = g_log.astRing[g_log.ulWriteIndex];
    std::memset(&rec, 0, sizeof rec);
    rec.ulSequence = ++g_log.ulSequence;
    rec.uwYear = cal.uwYear;
    rec.ucMonth = cal.ucMonth;
    rec.ucDay = cal.ucDay;
    rec.ucHour = cal.ucHour;
    rec.ucMinute = cal.ucMinute;
    rec.ucSecond = cal.ucSecond;
    rec.ulTick = VOS_GetTickCount();
    rec.ulModuleBase = ulModuleBase;
    rec.uwErrNo = uwErrNo;
    rec.ulLine = ulLine;
    rec.ucParaLen = ucParaLen;
    if (ucParaLen > 0) std::memcpy(rec.aucPara, pPara, ucParaLen);

    g_log.ulWriteIndex = (g_log.ulWriteIndex + 1) % VOS_ERRLOG_RECORDS;
    if (g_log.ulCount < VOS_ERRLOG_RECORDS) ++g_log.ulCount;
}

void VOS_ErrLogInit(uint8_t ucLevel) {
    VOS_LockGuard guard;
    g_log.ulMarker = 0xABCD;
    g_log.ucLevel = ucLevel;
    g_log.ulWriteIndex = 0;
    g_log.ulCount = 0;
    g_log.ulSequence = 0;
    std::memset(g_log.astRing, 0, sizeof g_log.astRing);
}

uint8_t VOS_ErrLogGetLevel() {
    VOS_LockGuard guard;
    return g_log.ucLevel;
}

void VOS_ErrLogSetLevel(uint8_t ucLevel) {
    VOS_LockGuard guard;
    g_log.ucLevel = ucLevel;
}

uint32_t VOS_ErrLogCount() {
    VOS_LockGuard guard;
    return g_log.ulCount;
}

uint32_t VOS_ErrLogSequence() {
    VOS_LockGuard guard;
    return g_log.ulSequence;
}

uint32_t VOS_ErrLogSnapshot(VOS_ErrorRecord* pstOut, uint32_t ulMax) {
    if (!pstOut) return 0;
    VOS_LockGuard guard;
    const uint32_t n = ulMax < g_log.ulCount ? ulMax : g_log.ulCount;
    // The oldest record held sits count places behind the write index.
    const uint32_t oldest = (g_log.ulWriteIndex + VOS_ERRLOG_RECORDS - g_log.ulCount) % VOS_ERRLOG_RECORDS;
    for (uint32_t i = 0; i < n; ++i) pstOut[i] = g_log.astRing[(oldest + i) % VOS_ERRLOG_RECORDS];
    return n;
}
