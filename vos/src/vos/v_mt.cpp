// Error-record log and maintenance replies.
#include "v_mt.h"

#include "v_abstm.h"
#include "v_fs.h"

#include <cstring>

namespace {

// The error log: a ring of 50 records guarded by VOS_LockGuard. VOS_RecordError fills it, and
// VOS_MtMsgRoutine reads, filters and clears it on behalf of the maintenance queries.
struct ErrLogState {
    uint32_t ulMarker = 0xABCD;
    uint8_t ucLevel = 2;
    // The slot the next record goes into; once the ring is full, it is also the slot of the oldest
    // record.
    uint32_t ulWriteIndex = 0;  // 0..49
    uint32_t ulCount = 0;       // records held, 0..50
    uint32_t ulSequence = 0;    // records stored since start
    VOS_ErrorRecord astRing[VOS_ERRLOG_RECORDS];
};

ErrLogState g_log;

// Empties the ring and its counters; the level stays (lock held).
void ClearLog() {
    g_log.ulMarker = 0xABCD;
    g_log.ulWriteIndex = 0;
    g_log.ulCount = 0;
    // Numbering restarts with the ring, so the next record stored after a full clear gets sequence
    // 1.
    g_log.ulSequence = 0;
    std::memset(g_log.astRing, 0, sizeof g_log.astRing);
}

// The i-th oldest record held (lock held).
VOS_ErrorRecord& Held(uint32_t i) {
    // Adding the ring size before subtracting keeps the unsigned value from wrapping. With write
    // index 3 and 5 records held, (3 + 50 - 5) % 50 = 48, so ages 0 to 4 are slots 48, 49, 0, 1
    // and 2.
    const uint32_t oldest = (g_log.ulWriteIndex + VOS_ERRLOG_RECORDS - g_log.ulCount) % VOS_ERRLOG_RECORDS;
    return g_log.astRing[(oldest + i) % VOS_ERRLOG_RECORDS];
}

// Erases the n oldest records (lock held); all of them when n is not below the count.
void ClearOldest(uint32_t n) {
    if (n >= g_log.ulCount) {
        ClearLog();
        return;
    }
    for (uint32_t i = 0; i < n; ++i) std::memset(&Held(i), 0, sizeof(VOS_ErrorRecord));
    // Held() derives the oldest slot from ulCount, so the count drops only after the loop;
    // lowering it inside would shift the ages while i advances and skip records. The write index
    // and the sequence stay as they are.
    g_log.ulCount -= n;
}

// What an answer returns from offset 36: an optional 16-bit count, an optional level byte and a
// list of held records (by age, 0 the oldest).
struct ReplyData {
    uint16_t usStatus = VOS_MT_DONE;
    bool bCount = false;
    uint16_t usCount = 0;
    bool bLevel = false;
    uint8_t ucLevel = 0;
    uint32_t ulRecords = 0;
    // Ages, not ring slots: they mean something only while the lock is held and the log is
    // unchanged.
    uint8_t aucRecord[VOS_ERRLOG_RECORDS];

    // The largest answer, a count and 50 records, is 2 + 50 * 282 = 14102 bytes, which with the 18
    // fixed bytes still fits the 16-bit message length.
    uint32_t Bytes() const {
        return (bCount ? 2u : 0u) + (bLevel ? 1u : 0u) + ulRecords * static_cast<uint32_t>(sizeof(VOS_ErrorRecord));
    }
    void Range(uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) aucRecord[ulRecords++] = static_cast<uint8_t>(i);
    }
};

// Carries out a command and says what its answer returns (lock held).
ReplyData RunCommand(uint16_t usCommand, uint8_t ucValue, uint16_t usN) {
    ReplyData d;
    const uint32_t count = g_log.ulCount;
    switch (usCommand) {
        case VOS_MT_COUNT:
            d.bCount = true;
            d.usCount = static_cast<uint16_t>(count);
            break;
        case VOS_MT_NEWEST:
        case VOS_MT_OLDEST:
        case VOS_MT_ALL: {
            if (count == 0) {
                d.usStatus = VOS_MT_LOG_EMPTY;
                break;
            }
            // N is cut to the count held. With 10 records and N = 3, newest selects ages 7 to 9
            // and oldest ages 0 to 2; N = 0 gives an answer without records and status done.
            const uint32_t n = usCommand == VOS_MT_ALL || usN >= count ? count : usN;
            if (usCommand == VOS_MT_OLDEST)
                d.Range(0, n);
            else
                d.Range(count - n, count);
            break;
        }
        case VOS_MT_BY_CLASS:
        case VOS_MT_UP_TO_CLASS:
            // An empty log is answered by status alone, without a count; a log with no matching
            // record gives status done and a count of 0.
            if (count == 0) {
                d.usStatus = VOS_MT_LOG_EMPTY;
                break;
            }
            d.bCount = true;
            for (uint32_t i = 0; i < count; ++i) {
                const unsigned cls = Held(i).uwErrNo >> 14;
                if (usCommand == VOS_MT_BY_CLASS ? cls == ucValue : cls <= ucValue) d.Range(i, i + 1);
            }
            d.usCount = static_cast<uint16_t>(d.ulRecords);
            break;
        case VOS_MT_SET_LEVEL: g_log.ucLevel = ucValue; break;
        case VOS_MT_GET_LEVEL:
            d.bLevel = true;
            d.ucLevel = g_log.ucLevel;
            break;
        case VOS_MT_CLEAR_OLDEST: ClearOldest(usN); break;
        case VOS_MT_CLEAR_ALL: ClearLog(); break;
        default: d.usStatus = VOS_MT_UNKNOWN_COMMAND; break;
    }
    return d;
}

}  // namespace

// The class is the top two bits, so 0x4002 is class 1. Level 2 admits 0x0000 to 0x7FFF, level 4 up
// to 0xBFFF, levels 3 and 5 only 0xC000 and above; a level over 6 admits nothing.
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
    // Printed before the level is checked, so errors the log refuses still reach the output.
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
    // Counted only after admission, so refused errors leave no gap in the numbering.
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
    // A length of at most 255 always fits the 256-byte field.
    if (ucParaLen > 0) std::memcpy(rec.aucPara, pPara, ucParaLen);

    // When the ring is full this overwrites the oldest record: the count stays at 50 and the
    // advanced index marks the new oldest.
    g_log.ulWriteIndex = (g_log.ulWriteIndex + 1) % VOS_ERRLOG_RECORDS;
    if (g_log.ulCount < VOS_ERRLOG_RECORDS) ++g_log.ulCount;
}

void VOS_ErrLogInit(uint8_t ucLevel) {
    VOS_LockGuard guard;
    // ClearLog leaves the level alone, so it is set separately.
    ClearLog();
    g_log.ucLevel = ucLevel;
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

// When ulMax is below the count, the newest records are the ones left out.
uint32_t VOS_ErrLogSnapshot(VOS_ErrorRecord* pstOut, uint32_t ulMax) {
    if (!pstOut) return 0;
    VOS_LockGuard guard;
    const uint32_t n = ulMax < g_log.ulCount ? ulMax : g_log.ulCount;
    // The oldest record held sits count places behind the write index.
    const uint32_t oldest = (g_log.ulWriteIndex + VOS_ERRLOG_RECORDS - g_log.ulCount) % VOS_ERRLOG_RECORDS;
    for (uint32_t i = 0; i < n; ++i) pstOut[i] = g_log.astRing[(oldest + i) % VOS_ERRLOG_RECORDS];
    return n;
}

void VOS_MtMsgRoutine(VOS_MsgHeader* pMsg) {
    if (!pMsg) return;
    VOS_MtQuery query;
    std::memcpy(&query, pMsg, sizeof query);
    // A message of another class is dropped without an answer; the layer frees the query after
    // this routine returns.
    if (query.ucClass != VOS_MT_CLASS) return;

    VOS_MsgHeader* pReply = nullptr;
    {
        // Held from selection to copying, so no new record can shift the ages in between.
        // VOS_AllocMsg takes the lock again inside, so this relies on the lock nesting.
        VOS_LockGuard guard;
        const ReplyData d = RunCommand(query.usCommand, query.unArg.ucValue, query.unArg.usCount);
        // The answer is allocated with its exact length, so a full run of records stays inside it.
        pReply = VOS_AllocMsg(0, static_cast<uint16_t>(VOS_MT_REPLY_FIXED + d.Bytes()));
        if (pReply) {
            VOS_MtReply head;
            // Keeps the sender and length that VOS_AllocMsg filled in, since the whole head is
            // copied back over them below.
            std::memcpy(&head, pReply, sizeof head.stHeader);
            head.stHeader.ulRecvNode = query.stHeader.ulSendNode;
            head.stHeader.ulRecvPid = query.stHeader.ulSendPid;
            head.ulTag = query.ulTag;
            head.usCommand = query.usCommand;
            head.ucZero = 0;
            head.ucClass = query.ucClass;
            head.ulReqNode = query.stHeader.ulSendNode;
            head.ulReqPid = query.stHeader.ulSendPid;
            head.usStatus = d.usStatus;
            auto* out = reinterpret_cast<uint8_t*>(pReply);
            std::memcpy(out, &head, sizeof head);
            out += sizeof head;
            // The order count, level, records must match what Bytes() added up.
            if (d.bCount) {
                std::memcpy(out, &d.usCount, sizeof d.usCount);
                out += sizeof d.usCount;
            }
            if (d.bLevel) *out++ = d.ucLevel;
            for (uint32_t i = 0; i < d.ulRecords; ++i) {
                std::memcpy(out, &Held(d.aucRecord[i]), sizeof(VOS_ErrorRecord));
                out += sizeof(VOS_ErrorRecord);
            }
        }
    }
    // Reported once the lock block has ended, with tag, command and class packed into 4 + 2 + 1 =
    // 7 bytes.
    if (!pReply) {
        uint8_t para[7];
        std::memcpy(para, &query.ulTag, 4);
        std::memcpy(para + 4, &query.usCommand, 2);
        para[6] = query.ucClass;
        VOS_RecordError(__FILE_NAME__, __LINE__, VOS_ModuleBase(VOS_MID_MT), VOS_MTERR_NO_REPLY_MSG, sizeof para, para);
        return;
    }
    VOS_SendMsg(0, pReply);  // a refused answer is recorded and freed there
}
