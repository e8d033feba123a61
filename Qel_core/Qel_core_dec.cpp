// The decoder core: sessions, their timers and the task DEC that steps them.
#include "Qel_core_dec.h"

#include "Qel_core_divide.h"
#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "RawPackState.h"
#include "vos.h"

#include <cstring>
#include <new>

namespace {

constexpr int M = QEL_MODULE_DEC;
// Error codes of a decoding that failed: the server refused the protocol, or the codec failed.
constexpr uint32_t kErrProtocolRefused = 23;
constexpr uint32_t kErrDecodeFailed = 22;

// The one decoder core: session list, timers, tick queue and the semaphore that keeps steps apart
// from changes to the list.
QelMediaCore g_core;
// Consecutive tick items dropped because "Dec" was busy.
uint32_t g_smFailures = 0;

QelCoreConfig DecConfig() {
    QelCoreConfig config{};
    config.Module = QEL_MODULE_DEC;
    config.SmName = "Dec";
    config.QueueName = "T_D";
    config.TaskName = "DEC";
    config.TaskPriority = 170;
    config.TaskEntry = QelCoreDecMain;
    config.TimerRoutine = TimerForSessionDecPacket;
    const CoreStartProp& prop = QelCoreStartProp();
    // A negative setting counts as 0 sessions, which still leaves one timer.
    const uint16_t sessions = static_cast<uint16_t>(prop.DecSessions > 0 ? prop.DecSessions : 0);
    // One timer more than the decoder sessions: numbers 0..sessions.
    config.TimerCount = static_cast<uint16_t>(sessions + 1);
    // The setting is a number of rows per session: 4 rows and 8 sessions make a table of 32, next
    // to 9 timers.
    config.SsrcRows = static_cast<uint32_t>(prop.SsrcRows > 0 ? prop.SsrcRows : 0) * sessions;
    // The core hands out raw blocks of this size, and Qel_CreateOneDecSession builds the
    // DecSession in them.
    config.SessionSize = sizeof(DecSession);
    config.TickKind = QEL_TICK_KIND_DEC;
    config.TickCode = QEL_TICK_CODE_DEC;
    return config;
}

// The cast is unchecked. It holds because only Qel_CreateOneDecSession appends to this core's
// list, and it appends nothing but DecSession objects.
DecSession* AsDec(QelSession* session) { return static_cast<DecSession*>(session); }

// Pausing a job's first session holds back the other decoder sessions of that job too, while
// pausing a later one stops only that one.
bool IsPaused(const DecSession* session) {
    if (session->Status == SESSION_PAUSED) return true;
    const DecSession* first = FirstDecSessionOf(session->CB);
    return first && first != session && first->Status == SESSION_PAUSED;
}

void LogInvalid(const char* text, unsigned line) {
    QelLogPrint(M, QEL_LOG_ERROR, "Error description: %s. %s(%u)", text, __FILE_NAME__, line);
}

// A network entry of a SHOUTcast family whose entity waits for division to take a new title.
bool WaitsForTitle(const Entity* entity, const EntryNode* entry) {
    if (!IsHttpEntry(entry) || !entity->Tag) return false;
    const int32_t type = entry->Body.Http.Source.StreamType;
    if (type != 3 && type != 9 && type != 10) return false;
    return entity->Tag->State == 2;
}

// Steps one entity: every entry once. Returns true when the whole step ends.
bool StepEntity(DecSession* session, Entity* entity, uint32_t step) {
    // Both names refer to the entity's own packs: the read fills the coded one, Decode turns it
    // into PCM, and the write hands the PCM to the exit. What is left over stays there for the
    // next step.
    RawPack& coded = entity->Coded.Pack.Pack;
    RawPack& pcm = entity->Pcm.Pack.Pack;
    const CodecTableRow& row = entity->Codec.Row;
    for (EntryNode* entry = entity->Entries; entry; entry = entry->Next) {
        // Tested before every entry, since handling the previous one may have ended the session.
        if (session->Status == SESSION_STOPPED || session->Ended) return true;
        if (!entry->ReadFromEntry) {
            QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionDecPacket): ReadFromEntry function null pointer. %s(%u)",
                        __FILE_NAME__, __LINE__);
            continue;
        }
        CodecState* state = entity->Codec.Handle;
        // Back-pressure: while the exit cannot take data nothing is read or written, so the input
        // waits at its source.
        if (IsExitAvailable(entity->Exits) != QEL_OK) {
            ++entity->BusyCount;
            // Logs at 100, 200 and so on, so a blocked exit does not flood the log on every tick.
            if (entity->BusyCount >= 100 && entity->BusyCount % 100 == 0) {
                QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionDecPacket): Exit(%u) unavailable now. %d times.%s(%u)",
                            entity->Exits ? entity->Exits->Id : 0u, static_cast<int>(entity->BusyCount), __FILE_NAME__,
                            __LINE__);
            }
            if (!state) {
                QelLogPrint(M, QEL_LOG_ERROR, "Fatal error (SessionDecPacket): hstate pointer noll. %s(%u)", __FILE_NAME__,
                            __LINE__);
                return false;
            }
            // The codec keeps its own pace while nothing is written.
            state->ExitFull = 1;
            // The decode result is ignored on this path. The codec is called only so that it can
            // react to ExitFull.
            if (row.Decode) row.Decode(state, &entity->Coded.Pack, &entity->Pcm.Pack);
            return false;
        }
        // An exit that is available but still counts as busy leaves ExitFull as it was. The flag
        // falls only when the queue is no longer busy, which avoids flipping it on every step.
        if (!IsQueueExitBusy(entity->Exits)) {
            if (!state) {
                QelLogPrint(M, QEL_LOG_ERROR, "Fatal error (SessionDecPacket): hstate pointer noll. %s(%u)", __FILE_NAME__,
                            __LINE__);
                return false;
            }
            state->ExitFull = 0;
        }
        // Counts refusals in a row only, so one available exit starts it again from 0.
        entity->BusyCount = 0;
        // Returns before any read or decode, so the bytes already in the packs stay untouched
        // until the title has been dealt with.
        if (WaitsForTitle(entity, entry)) return false;

        uint32_t got = 0;
        uint8_t outCode = QEL_OK;
        bool readHappened = false;
        if (coded.Length < QEL_PACK_SIZE) {
            const uint32_t room = QEL_PACK_SIZE - coded.Length;
            // Reads at most one threshold and never more than fits. An empty pack with the default
            // threshold asks for 21845 bytes, while one holding 60000 asks for the remaining 5536.
            const uint32_t wanted = room < entity->Coded.Threshold ? room : entity->Coded.Threshold;
            got = entry->ReadFromEntry(entry->Handle, &coded, wanted, entry->Context, entry->OwnPack, step, &outCode);
            // Tells an empty read from no read at all. Without it a full pack, where got is also
            // 0, could be taken for the end of the input.
            readHappened = true;
        }
        const bool http = IsHttpEntry(entry);
        const bool streamEnded = http && entry->Body.Http.Open.EndOfStream != 0;
        // A network entry that gives nothing has nothing yet; only the stream's end ends it, once
        // the codec has taken what came before.
        if (readHappened && got == 0 && !PackHasData(&coded) && entry->Kind != ENTRY_KIND_NULLFILE && (!http || streamEnded)) {
            if (outCode == QEL_READ_FAILED) {
                // A read that failed is no end of the stream.
                ProcessCodeEnd(QEL_MODULE_DEC, session, QEL_FAILED, QEL_READ_FAILED, entry);
                return true;
            }
            // The end is held back until the exits have drained. While they are not idle, a later
            // step comes through here and asks again.
            if (IsExitListIdle(entity->Exits) == 1) TriggerReadFileEnd(QEL_MODULE_DEC, entry, session);
            ++session->EmptyReadCount;
            if (session->EmptyReadCount % 100 == 0) {
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionDecPacket): ReadFromEntry return 0. %d times. Out code: %d. %s(%u)",
                            static_cast<int>(session->EmptyReadCount), outCode, __FILE_NAME__, __LINE__);
            }
            QelUpdateStreamTitle(entity, entry);
            // The end may just have been set above, in which case the codec must not run any more.
            // Otherwise control goes on to Decode, even with an empty pack, so the codec can hand
            // out what it still holds.
            if (session->Ended) return true;
        } else {
            // Also reached when a network entry merely has nothing yet, or when old bytes are
            // still in the pack, so the counter covers only a run of truly empty reads.
            session->EmptyReadCount = 0;
            if (got > 0) {
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionDecPacket): ReadFromEntry. data length: %u. %s(%u)", got,
                            __FILE_NAME__, __LINE__);
            }
            // Carries the codec's index over to the open record of the HTTP entry. Both the
            // instance and its index must exist.
            if (http && state && state->AsfIndex) UpdateAsfIndexInfo(&entry->Body.Http.Open.AsfIndex, state->AsfIndex);
            QelUpdateStreamTitle(entity, entry);
        }
        if (!row.Decode) {
            QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionDecPacket): Decoder function null pointer. %s(%u)", __FILE_NAME__,
                        __LINE__);
            return false;
        }
        if (!state) {
            QelLogPrint(M, QEL_LOG_ERROR, "Fatal error (SessionDecPacket): hstate pointer noll. %s(%u)", __FILE_NAME__,
                        __LINE__);
            return false;
        }
        // Only the last entry may announce the end of the input, because an entry after it could
        // still deliver bytes. The flag is set before Decode, so the codec sees it in this same
        // call.
        if (readHappened && got == 0 && (outCode == QEL_END_OF_INPUT || streamEnded) && entry->Next == nullptr) state->InputEnded = 1;

        // Runs even when this pass read nothing, since the coded pack may hold bytes from earlier
        // steps.
        const int code = row.Decode(state, &entity->Coded.Pack, &entity->Pcm.Pack);
        if (code == CODEC_OK) {
            session->EndCount = 0;
        } else if (code == CODEC_STREAM_END) {
            // The codec can finish while its last output is still waiting in the exits. The end is
            // then not reported yet, and a later step decodes again and repeats the test.
            if (IsExitListIdle(entity->Exits) == 1) {
                ProcessCodeEnd(QEL_MODULE_DEC, session, QEL_OK, 0, entry);
            } else {
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionDecPacket): Decoder output queue not empty. %s(%u)",
                            __FILE_NAME__, __LINE__);
            }
            // Tested before the increment, so the 1st, 101st and 201st end in a row are logged.
            if (session->EndCount % 100 == 0) {
                QelLogPrint(M, QEL_LOG_DEBUG, "Key(SessionDecPacket): fpDecode function end. %d times. %s(%u)",
                            static_cast<int>(session->EndCount + 1), __FILE_NAME__, __LINE__);
            }
            ++session->EndCount;
        } else {
            // A refused protocol gets its own code, 23; every other codec failure is reported as
            // 22.
            ProcessCodeEnd(QEL_MODULE_DEC, session, QEL_FAILED,
                           code == CODEC_PROTOCOL_ERROR ? kErrProtocolRefused : kErrDecodeFailed, entry);
            QelLogPrint(M, QEL_LOG_WARNING, "Warning(SessionDecPacket): fpDecode function failed. Err code: %d. %s(%u)", code,
                        __FILE_NAME__, __LINE__);
            // Skips the write, so PCM from a failed decode is not handed on in this pass.
            continue;
        }
        // Runs between decode and write, so any change it makes to the PCM reaches the exit. It
        // also runs after a stream end, when last samples may be in the pack.
        if (row.AfterDecProcess) row.AfterDecProcess(state, &entity->Pcm.Pack);
        ExitNode* exit = entity->Exits;
        if (exit && exit->WriteToExit) {
            if (PackHasData(&pcm)) {
                // The exit gets the pack itself and not a copy as in FlushEntity, so what it takes
                // leaves the pack and makes room for the next decode.
                const uint8_t written = exit->WriteToExit(exit->Handle, &pcm, exit->Context);
                if (written != QEL_OK) {
                    ++session->WriteFailures;
                    // This counter is not reset by a good write here, so it logs every 100th
                    // failure overall and not in a row.
                    if (session->WriteFailures % 100 == 0) {
                        QelLogPrint(M, QEL_LOG_WARNING,
                                    "Debug(SessionDecPacket): WriteToExit function failed. %d times. Err code: %d. %s(%u)",
                                    static_cast<int>(session->WriteFailures), written, __FILE_NAME__, __LINE__);
                    }
                }
            }
        } else {
            QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionDecPacket): WriteToExit function null pointer. %s(%u)",
                        __FILE_NAME__, __LINE__);
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- core

uint8_t QelCoreDecInit() {
    // The log names the resource that could not be had; the caller gets the same QEL_FAILED for
    // each of them.
    switch (g_core.Init(DecConfig())) {
        case QelMediaCore::InitFailure::None:
            return QEL_OK;
        case QelMediaCore::InitFailure::TimerGroup:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_InitReltimerGrp failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
        case QelMediaCore::InitFailure::Semaphore:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_SmCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
        case QelMediaCore::InitFailure::Memory:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_MemAlloc failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
        case QelMediaCore::InitFailure::Queue:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_QueueCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
        case QelMediaCore::InitFailure::Task:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreDecInit): VOS_CreateTask failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
    }
    return QEL_FAILED;
}

uint8_t QelCoreDecEnd() {
    if (!g_core.Built()) return QEL_OK;
    uint8_t result = QEL_OK;
    // Each deletion unlinks the head, which is what moves this loop on. After a failure the head
    // would stay the same, so the loop has to break instead of running forever.
    while (QelSession* head = g_core.Head()) {
        if (Qel_DeleteOneDecSession(AsDec(head)) != QEL_OK) {
            result = QEL_FAILED;
            break;
        }
    }
    g_core.Release();
    return result;
}

VOS_SmId QelCoreDecSm() { return g_core.Sm(); }
VOS_QueueId QelCoreDecQueue() { return g_core.Queue(); }
CoreCB* QelDecFindCBOfSession(const void* session) { return session ? g_core.FindCB(session) : nullptr; }

// ---------------------------------------------------------------- sessions

DecSession* Qel_CreateOneDecSession(const uint8_t name[4], uint32_t attrWord, Entity* entity, CoreCB* cb,
                                    uint16_t intervalMs) {
    if (!name || !entity || !cb || intervalMs == 0) {
        LogInvalid("(Qel_CreateOneDecSession): invalid input params!", __LINE__);
        return nullptr;
    }
    if (const int code = CheckAttribute(attrWord); code != 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", code,
                    "(Qel_CreateOneDecSession): CheckAttribute failed!", __FILE_NAME__, __LINE__);
        return nullptr;
    }
    // Built is tested first, before the semaphore is used. Once it is taken, every way out below
    // has to give it back.
    if (!g_core.Built() || !g_core.Take(1000)) {
        LogInvalid("(Qel_CreateOneDecSession): request for signal failed!", __LINE__);
        return nullptr;
    }
    if (g_core.NameExists(name)) {
        uint32_t shown = 0;
        // The four name bytes are copied into a word for the log, which works whatever their
        // alignment.
        std::memcpy(&shown, name, sizeof shown);
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_CreateOneDecSession): same name session exist %x!%s(%u)", shown,
                    __FILE_NAME__, __LINE__);
        g_core.Give();
        return nullptr;
    }
    // Searched while the semaphore is held and kept until the session is on the list, so two
    // creations at once cannot get the same number.
    const int32_t timerNo = g_core.FreeTimerNumber();
    if (timerNo < 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_CreateOneDecSession): not enough timer resource!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        return nullptr;
    }
    void* memory = g_core.AllocateRaw();
    if (!memory) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_CreateOneDecSession): MallocOneDecSession failed!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        return nullptr;
    }
    // Constructs the session in the raw block. Its counterpart is the explicit destructor call
    // before Free in Qel_DeleteOneDecSession.
    auto* session = new (memory) DecSession{};
    std::memcpy(session->Name, name, sizeof session->Name);
    session->AttrWord = attrWord;
    session->Status = SESSION_RUNNING;
    session->AlwaysPump = 0;
    session->TimerGroup = g_core.Timers();
    session->TimerNum = static_cast<uint16_t>(timerNo);
    session->IntervalMs = intervalMs;
    session->Entities = entity;
    session->CB = cb;
    session->Module = QEL_MODULE_DEC;
    session->Serial = g_core.NextSerial();

    uint32_t ssrc = QelRandom32();
    while (g_core.SsrcInTable(ssrc)) ++ssrc;
    const QelMediaCore::SsrcResult added = g_core.AddSsrc(ssrc);
    // A failed entry is logged but does not stop the creation; the session then lives without a
    // row in the table.
    if (added != QelMediaCore::SsrcResult::Added) {
        QelLogPrint(M, QEL_LOG_ERROR,
                    added == QelMediaCore::SsrcResult::Full ? "Error(AddDecSsrcToTable): core_dec->SSRC table full. %s(%u)"
                                                            : "Error(AddDecSsrcToTable): core_dec->SSRC reduplicate. %s(%u)",
                    __FILE_NAME__, __LINE__);
        QelLogPrint(M, QEL_LOG_WARNING, "Error(Qel_CreateOneDecSession): AddDecSsrcToTable failed!%s(%u)", __FILE_NAME__,
                    __LINE__);
    }
    session->Ssrc = ssrc;
    // The session is on the list but has no running timer yet. It is stepped only after
    // StartOneDecSession.
    g_core.Append(session);
    // Only the job's first session is noted here, and IsPaused uses it to hold back the whole job.
    if (!cb->DecSession) cb->DecSession = session;
    g_core.Give();
    return session;
}

uint8_t Qel_DeleteOneDecSession(DecSession* session) {
    if (!session) {
        LogInvalid("(Qel_DeleteOneDecSession): invalid input params!", __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // Waits up to 6 seconds because a running step keeps the semaphore to its end. On a timeout
    // nothing has changed and the session is still alive.
    if (!g_core.Take(6000)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_DeleteOneDecSession): VOS_SmP failed!%s(%u)", __FILE_NAME__, __LINE__);
        return QEL_ENCODER_BUSY;
    }
    // Looks the pointer up in the list before any field is read, so a session that is already
    // deleted is refused.
    if (!g_core.Contains(session)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_DeleteOneDecSession): session handle not exist!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        return QEL_INVALID_PARAMS;
    }
    // Has to come before the search for the job's next first session further down, which would
    // otherwise find this one again.
    g_core.Unlink(session);
    session->Status = SESSION_STOPPED;
    g_core.StopTimer(session);
    // A missing row is only logged, as the session may have been created while the table was full.
    if (!g_core.DeleteSsrc(session->Ssrc)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_DeleteOneDecSession): DeleteOneDecSsrc failed!%s(%u)", __FILE_NAME__,
                    __LINE__);
    }
    if (session->CB && FirstDecSessionOf(session->CB) == session) {
        // The job's next session in list order becomes its first.
        session->CB->DecSession = AsDec(g_core.FirstSessionOf(session->CB));
    }
    // The block came from AllocateRaw and not from new, so the destructor is called by hand and
    // the core takes the memory back.
    session->~DecSession();
    g_core.Free(session);
    g_core.Give();
    return QEL_OK;
}

uint8_t QEL_AddEntityOnDecSession(Entity* entity, DecSession* session) {
    if (!entity || !session) return QEL_NULL_POINTER;
    // The semaphore keeps the entity list from changing while a step walks along it.
    if (!g_core.Take(1000)) return QEL_FAILED;
    QelMediaCore::AppendEntity(session, entity);
    g_core.Give();
    return QEL_OK;
}

uint8_t QEL_DelEntityOnDecSession(Entity* entity, DecSession* session) {
    if (!entity || !session) return QEL_NULL_POINTER;
    if (!g_core.Take(1000)) return QEL_FAILED;
    // Yields the pointer that leads to the entity, either the session's head or the Next of the
    // one before, so both cases unlink in the same way.
    Entity** link = QelMediaCore::EntityLink(session, entity);
    if (!link) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(QEL_DelEntityOnDecSession):entity handle not exist!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        return QEL_FAILED;
    }
    if (entity->Codec.Row.DecodeEnd && entity->Codec.Handle) {
        // Empties the PCM pack first, so DecodeEnd has room for its last samples. DeleteOneEntity
        // flushes once more and passes those on.
        FlushEntity(entity);
        entity->Codec.Row.DecodeEnd(entity->Codec.Handle, &entity->Pcm.Pack);
    }
    *link = entity->Next;
    // Already off the session's list when it is destroyed, so no later step can meet it.
    entity->Next = nullptr;
    DeleteOneEntity(QEL_MODULE_DEC, entity);
    g_core.Give();
    return QEL_OK;
}

uint8_t QEL_SetDecSessionStatus(DecSession* session, uint32_t status) {
    // Gives up after 200 ms with QEL_FAILED, which tells a busy core from a null or unlisted
    // session (QEL_INVALID_PARAMS).
    if (!g_core.Built() || !g_core.Take(200)) return QEL_FAILED;
    if (!session || !g_core.Contains(session)) {
        g_core.Give();
        return QEL_INVALID_PARAMS;
    }
    session->Status = status;
    g_core.Give();
    return QEL_OK;
}

uint8_t StartOneDecSession(DecSession* session) {
    if (!session || !g_core.Contains(session)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartOneDecSession): session handle not exist. %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    // Stopping first lets the same call restart a session whose timer is already running. If the
    // stop fails, no new timer is started.
    if (!g_core.StopTimer(session)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartOneDecSession): stop process timer failed. %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    if (!g_core.StartTimer(session)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartOneDecSession): start process timer failed. %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    QelLogPrint(M, QEL_LOG_KEY, "Key(StartOneDecSession): start process timer ok. Timer interval:%d. %s(%u)",
                static_cast<int>(session->IntervalMs), __FILE_NAME__, __LINE__);
    return QEL_OK;
}

// ---------------------------------------------------------------- ticks and steps

void TimerForSessionDecPacket(uint16_t timerNo, uint32_t) {
    int32_t waiting = 0;
    // The timer callback only queues a tick. Decoding happens in the DEC task, so a slow codec
    // does not hold up the timers.
    g_core.QueueTick(timerNo, g_core.Config().TimerCount, &waiting);
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(TimerForSessionDecPacket): current msg num: %u. %s(%u)",
                static_cast<unsigned>(waiting), __FILE_NAME__, __LINE__);
}

DecSession* FindDecSessionByTimerNum(uint32_t kind, uint32_t timerNo) {
    if (kind != QEL_TICK_KIND_DEC) {
        QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(FindDecSessionByTimerNum): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return nullptr;
    }
    // A tick can still be queued when its session is deleted. The lookup by number then finds
    // nothing, unless the number has been given out again.
    return AsDec(g_core.FindByTimerNumber(timerNo));
}

void QelCoreDecHandleTick(const QelTick& tick) {
    // Waits only 5 ms and then drops the tick. The work is not lost, because the session's next
    // tick carries on from the same packs.
    if (!g_core.Take(5)) {
        // Tested before the increment, so the first dropped tick of a run is logged, then the
        // 101st.
        if (g_smFailures % 100 == 0) {
            QelLogPrint(M, QEL_LOG_WARNING, "Warning(QelCoreDecMain): request for singal failed!%s(%u)", __FILE_NAME__,
                        __LINE__);
        }
        ++g_smFailures;
        VOS_TaskDelay(5);
        return;
    }
    g_smFailures = 0;
    if (tick.Code == QEL_TICK_CODE_DEC) {
        // The semaphore is held for the whole step, which is why sessions and entities cannot be
        // removed under it.
        if (DecSession* session = FindDecSessionByTimerNum(tick.Kind, tick.TimerNum)) SessionDecPacket(session);
    }
    g_core.Give();
}

void QelCoreDecMain(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (;;) {
        QelTick tick{};
        if (!g_core.ReadTick(&tick)) {
            // Keeps the task from spinning at full load while the queue gives nothing or fails.
            VOS_TaskDelay(5);
            continue;
        }
        QelCoreDecHandleTick(tick);
    }
}

// Expects the core's semaphore to be held by the caller, as QelCoreDecHandleTick does, because it
// walks the entity list without taking it.
void SessionDecPacket(DecSession* session) {
    if (!session || session->Status == SESSION_STOPPED) return;
    if (IsPaused(session)) return;
    if (session->Ended) {
        // Repeats the end message on each tick instead of decoding, for as long as the ended
        // session is still being stepped.
        RepostSessionEnd(QEL_MODULE_DEC, session);
        return;
    }
    // One number for the whole step: every entity passes the same value to its entries' read
    // functions.
    const uint32_t step = g_core.NextStep();
    for (Entity* entity = session->Entities; entity; entity = entity->Next) {
        // An entity that is being rebuilt or has no codec instance is passed over, and the others
        // of the session still run.
        if (IsEntityReady(entity) != QEL_OK || !entity->Codec.Handle) continue;
        // A true result ends the step for the remaining entities too. An entity that is merely
        // blocked returns false, so the next one still gets its turn.
        if (StepEntity(session, entity, step) || session->Ended || session->Status == SESSION_STOPPED) return;
    }
}
