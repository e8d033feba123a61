// Task results, progress reports and back-pressure of the decoder and encoder steps.
#include "Qel_core_sessend.h"

#include "Qel_core_audplayback.h"

#include "Qel_core_enc.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "vos.h"

#include <atomic>
#include <cstring>

namespace {

// Engine-wide count of progress calls.
std::atomic<uint64_t> g_dynaCalls{0};
// Checks of a queue exit while the engine memory runs low, by the decoder's and the encoder's
// steps alike (a loop's encoder writes a queue exit).
std::atomic<uint32_t> g_lowMemoryChecks{0};

// Lower than the limit of IsExitAvailable, so with 16 to 30 messages waiting IsQueueExitBusy
// answers 1 while IsExitAvailable still lets data through.
constexpr int32_t kQueueBusy = 16;

// Keeps the session's first end event and posts it unless that was done already.
uint8_t PostEnd(uint32_t module, QelSession* session, uint8_t result, uint32_t code, const char* path) {
    // The end is latched before the post is tried, so a failed post leaves Ended at 1 and
    // ResultPosted at 0, the state RepostSessionEnd looks for. A later end event skips this block
    // and can only retry the first one.
    if (!session->Ended) {
        session->Ended = 1;
        session->EndResult = result;
        session->EndCode = code;
        const size_t n = path ? strnlen(path, QEL_TEXT_SIZE - 1) : 0;
        if (n) std::memcpy(session->EndPath, path, n);
        session->EndPath[n] = '\0';
    }
    return RepostSessionEnd(module, session);
}

}  // namespace

// Builds the message from the copy kept in the session alone, so a retry needs nothing from the
// step that saw the end. On a session that has not ended, or whose result is already out, it does
// nothing and answers QEL_OK.
uint8_t RepostSessionEnd(uint32_t module, QelSession* session) {
    if (!session || !IsEngineModule(module)) return QEL_INVALID_PARAMS;
    if (!session->Ended || session->ResultPosted) return QEL_OK;
    auto* msg = QelNewMsg<QelTaskResultMsg>(module, QEL_MODULE_ROUTINE, QelMsg_TaskResult);
    if (!msg) return QEL_OUT_OF_MEMORY;  // the next step tries again
    msg->Module = static_cast<int32_t>(module);
    msg->Result = session->EndResult;
    msg->Detail = session->EndCode;
    msg->Session = session;
    std::memcpy(msg->Path, session->EndPath, sizeof session->EndPath);
    // The serial travels with the pointer because a freed session's address can be reused;
    // QelCoreFindSessionCB takes both.
    msg->SessionSerial = session->Serial;
    if (QelSendMsg(module, msg) != VOS_OK) return QEL_FAILED;
    // Set only after the send succeeded; if it were set earlier, a failed send would count as
    // delivered and no step would try again.
    session->ResultPosted = 1;
    return QEL_OK;
}

void TriggerReadFileEnd(uint32_t module, EntryNode* entry, QelSession* session) {
    if (!entry || !session || !IsEngineModule(module)) return;
    // Tested before the Windows Media and Ogg rule, so an HTTP source of those formats still posts
    // its end here.
    if (IsHttpEntry(entry)) {
        ProcessReadFileEnd(module, session, entry->Body.Http.Source.Text);
        return;
    }
    if (entry->Kind == ENTRY_KIND_FILE) {
        const char* path = entry->Body.File.Source.Text;
        // The codec of a Windows Media or Ogg file signals its end itself.
        if (IsWmFile(path) || IsOggFile(path)) return;
        ProcessReadFileEnd(module, session, path);
    }
}

uint8_t ProcessReadFileEnd(uint32_t module, QelSession* session, const char* path) {
    if (!session || !IsEngineModule(module)) return QEL_INVALID_PARAMS;
    const int m = static_cast<int>(module);
    QelLogPrint(m, QEL_LOG_DEBUG, "Debug(ProcessReadFileEnd): enter. %s(%u)", __FILE_NAME__, __LINE__);
    const uint8_t code = PostEnd(module, session, 0, 0, path);
    if (code == QEL_OK) QelLogPrint(m, QEL_LOG_DEBUG, "Debug(ProcessReadFileEnd): ok. %s(%u)", __FILE_NAME__, __LINE__);
    return code;
}

uint8_t ProcessCodeEnd(uint32_t module, QelSession* session, uint8_t result, uint32_t code, const EntryNode* entry) {
    if (!session || !IsEngineModule(module)) return QEL_INVALID_PARAMS;
    const int m = static_cast<int>(module);
    QelLogPrint(m, QEL_LOG_DEBUG, "Debug(ProcessCodeEnd): enter. %s(%u)", __FILE_NAME__, __LINE__);
    const uint8_t posted = PostEnd(module, session, result, code, EntryPath(entry));
    if (posted == QEL_OK) QelLogPrint(m, QEL_LOG_DEBUG, "Debug(ProcessCodeEnd): ok. %s(%u)", __FILE_NAME__, __LINE__);
    return posted;
}

uint8_t IsExitAvailable(const ExitNode* list) {
    if (!list) return QEL_INVALID_PARAMS;
    for (const ExitNode* exit = list; exit; exit = exit->Next) {
        if (exit->Kind != EXIT_KIND_QUEUE && exit->Kind != EXIT_KIND_AUDPLAY) continue;
        const uint32_t queue = exit->Kind == EXIT_KIND_QUEUE ? exit->Body.Queue.QueueId : exit->Body.AudPlay.QueueId;
        const int32_t waiting = VOS_QueueGetMsgNum(queue);
        // A negative count is refused like a full queue. With the limit of 30, 30 waiting messages
        // still pass and 31 do not. One refused exit decides for the whole list.
        if (waiting < 0 || waiting > QEL_QUEUE_EXIT_LIMIT) return QEL_FAILED;
        const int32_t free = VOS_MemGetFreeSize();
        // Low memory is only logged and does not change the answer. fetch_add returns the old
        // count, so the first low check and then each 100th after it (counts 0, 100, 200) write a
        // line.
        if (free >= 0 && free <= 65535) {
            if (g_lowMemoryChecks.fetch_add(1) % 100 == 0) {
                QelLogPrint(QEL_MODULE_DEC, QEL_LOG_WARNING,
                            "Warning(IsExitAvailable): free vos memory size is %u; msg no:%u! %s(%u)",
                            static_cast<unsigned>(free), static_cast<unsigned>(waiting), __FILE_NAME__, __LINE__);
            }
        } else {
            // Enough memory restarts the count, so the next shortage is logged at once. A negative
            // free size also lands here.
            g_lowMemoryChecks.store(0);
        }
    }
    return QEL_OK;
}

// One idle exit is enough for a 1, unlike IsExitAvailable, where no queue may be over the limit. A
// queue with a negative count is not taken as empty.
int IsExitListIdle(const ExitNode* list) {
    if (!list) return 1;
    for (const ExitNode* exit = list; exit; exit = exit->Next) {
        if (exit->Kind == EXIT_KIND_FILE) return 1;
        if (exit->Kind == EXIT_KIND_QUEUE) {
            const uint32_t queue = exit->Body.Queue.QueueId;
            if (VOS_QueueGetMsgNum(queue) == 0) return 1;
        }
        // A playback exit is idle once everything it was given has been heard.
        if (exit->Kind == EXIT_KIND_AUDPLAY && QelAudplaySessionIdle(exit->Body.AudPlay.Session)) return 1;
    }
    return 0;
}

int IsQueueExitBusy(const ExitNode* list) {
    if (!list) return 1;
    for (const ExitNode* exit = list; exit; exit = exit->Next) {
        if (exit->Kind != EXIT_KIND_QUEUE && exit->Kind != EXIT_KIND_AUDPLAY) continue;
        const uint32_t queue = exit->Kind == EXIT_KIND_QUEUE ? exit->Body.Queue.QueueId : exit->Body.AudPlay.QueueId;
        if (VOS_QueueGetMsgNum(queue) >= kQueueBusy) return 1;
    }
    return 0;
}

uint8_t TaskDynaInfoToRoutine(uint32_t module, QelSession* session, uint32_t percent) {
    if (!session || !IsEngineModule(module)) return QEL_INVALID_PARAMS;
    auto* msg = QelNewMsg<QelTaskDynaInfoMsg>(module, QEL_MODULE_ROUTINE, QelMsg_TaskDynaInfo);
    if (!msg) return QEL_OUT_OF_MEMORY;
    msg->Module = static_cast<int32_t>(module);
    msg->Percent = static_cast<int32_t>(percent);
    msg->Session = session;
    msg->SessionSerial = session->Serial;
    if (QelSendMsg(module, msg) != VOS_OK) {
        QelLogPrint(static_cast<int>(module), QEL_LOG_ERROR, "Error(TaskDynaInfoToRoutine): send message failed !%s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_PROGRESS_NOT_SENT;
    }
    return QEL_OK;
}

namespace {

// The session's own value, or for a segmented session the total over the sessions of its job.
uint64_t SumSecs(const EncSession* session) {
    if (!session->Segmented) return session->SecondsReported;
    uint64_t sum = 0;
    for (const QelSession* s = FirstEncSessionOf(session->CB); s; s = s->Next) {
        if (s->CB == session->CB) sum += static_cast<const EncSession*>(s)->SecondsReported;
    }
    return sum;
}

uint64_t SumOctets(const EncSession* session) {
    if (!session->Segmented) return session->OctetsReported;
    uint64_t sum = 0;
    for (const QelSession* s = FirstEncSessionOf(session->CB); s; s = s->Next) {
        if (s->CB == session->CB) sum += static_cast<const EncSession*>(s)->OctetsReported;
    }
    return sum;
}

uint8_t Report(EncSession* session, uint16_t percent) {
    return TaskDynaInfoToRoutine(QEL_MODULE_ENC, session, percent);
}

void CheckPercent(uint16_t percent, uint64_t octets) {
    if (percent > 100) {
        QelLogPrint(QEL_MODULE_ENC, QEL_LOG_UNEXPECTED, "Unexpected(RefreshDynaInfoOfSession): Percents:%u; Bytes: %u!%s(%u)",
                    static_cast<unsigned>(percent), static_cast<unsigned>(octets), __FILE_NAME__, __LINE__);
    }
}

// With no listed session for the control block the sums would be 0, so the callers skip the
// report.
bool HasJob(const EncSession* session) { return FirstEncSessionOf(session->CB) != nullptr; }

// Neither size nor duration: 0 whenever more than 1024 new bytes arrived.
uint8_t ReportOctetsMoved(EncSession* session, uint64_t octets) {
    // The comparison is strict and runs from the stored count: after a report at 2048 octets, 3072
    // stays quiet and 3073 reports.
    if (octets > session->OctetsReported + 1024) {
        session->OctetsReported = octets;
        session->LastPercent = 0;
        return Report(session, 0);
    }
    return QEL_OK;
}

}  // namespace

uint8_t RefreshDynaInfoOfSession(uint32_t module, EncSession* session, const QelDynaInfo* info) {
    if (!session || !info) return QEL_OK;
    if (!IsEngineModule(module)) return QEL_INVALID_PARAMS;
    // Counted before the module test, so decoder calls add to it too. The sessions share this
    // count, so the report forced on every 300th call goes to a session only if it makes that very
    // call in the duration branch.
    const uint64_t calls = ++g_dynaCalls;
    if (module != QEL_MODULE_ENC) return 1;

    const uint32_t ms = info->ElapsedMs;
    const uint64_t octets = info->Octets;
    const uint32_t secs = ms / 1000;
    // Has to be read before the branches overwrite the stored values. With elapsed time it stays
    // true through the first second, since 400 ms stores 0 seconds, so the branches that test it
    // report on each of those steps.
    const bool first = ms ? session->SecondsReported == 0 : session->OctetsReported == 0;
    const uint32_t duration = session->TotalSeconds;
    const uint64_t size = session->TotalSize;
    const bool segmented = session->Segmented != 0;

    if (duration && ms) {
        // Stored on every call, not just on a report, because SumSecs reads it for the other
        // sessions of a segmented job.
        session->SecondsReported = secs;
        if (segmented && !HasJob(session)) return QEL_OK;
        const uint64_t sum = SumSecs(session);
        // The sum is divided by this session's TotalSeconds: two segments at 30 and 20 seconds
        // with a total of 200 give 50 * 100 / 200 = 25 percent.
        const auto percent = static_cast<uint16_t>(sum * 100 / duration);
        if (percent > session->LastPercent || first || calls % 300 == 0) {
            session->OctetsReported = octets;
            session->LastPercent = percent;
            return Report(session, percent);
        }
        return QEL_OK;
    }
    if (!duration && size && ms) {
        if (segmented) {
            // Stored before the sum is taken so that SumOctets includes what this session has just
            // moved.
            session->OctetsReported = octets;
            session->SecondsReported = secs;
            if (!HasJob(session)) return QEL_OK;
            const uint64_t sum = SumOctets(session);
            const auto percent = static_cast<uint16_t>(sum * 100 / size);
            if (percent > session->LastPercent || first) {
                session->LastPercent = percent;
                const uint8_t code = Report(session, percent);
                CheckPercent(percent, sum);
                return code;
            }
            return QEL_OK;
        }
        const auto percent = static_cast<uint16_t>(octets * 100 / size);
        // The stored octets move only with a report here, so the 1024-octet test measures from the
        // last one. With a size of 1000000, a report at 10240 octets says 1 percent, and 11265
        // octets report 1 percent again.
        if (percent > session->LastPercent || first || octets > session->OctetsReported + 1024) {
            session->LastPercent = percent;
            session->OctetsReported = octets;
            session->SecondsReported = secs;
            const uint8_t code = Report(session, percent);
            CheckPercent(percent, octets);
            return code;
        }
        return QEL_OK;
    }
    if (ms) {
        // Neither duration nor size.
        uint8_t code = QEL_OK;
        // Seconds and octets are tested apart, so one call can send two reports, both with 0
        // percent.
        if (secs != session->SecondsReported) {
            session->SecondsReported = secs;
            session->LastPercent = 0;
            code = Report(session, 0);
        }
        const uint8_t moved = ReportOctetsMoved(session, octets);
        return code != QEL_OK ? code : moved;
    }
    // No elapsed time.
    if (octets == 0) return QEL_OK;
    // Reached whenever the elapsed time is 0, even with a known duration, so only the size can
    // give a percentage from here on.
    if (!size) return ReportOctetsMoved(session, octets);
    session->OctetsReported = octets;
    if (segmented && !HasJob(session)) return QEL_OK;
    const uint64_t sum = SumOctets(session);
    const auto percent = static_cast<uint16_t>(sum * 100 / size);
    if (percent > session->LastPercent || first) {
        session->LastPercent = percent;
        const uint8_t code = Report(session, percent);
        CheckPercent(percent, sum);
        return code;
    }
    return QEL_OK;
}
