// The encoder core: sessions, their timers and the task ENC that steps them.
#include "Qel_core_enc.h"

#include "Qel_core_entry.h"
#include "Qel_core_exit.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "RawPackState.h"
#include "vos.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int M = QEL_MODULE_ENC;
// The session interval of speed 100.
constexpr uint32_t kFullSpeedIntervalMs = 10;
// The container row of ASF (Windows Media) streams.
constexpr int32_t kAsfContainer = 3;

QelMediaCore g_core;
// Consecutive tick items dropped because "Enc" was busy.
uint32_t g_smFailures = 0;

QelCoreConfig EncConfig() {
    QelCoreConfig config{};
    config.Module = QEL_MODULE_ENC;
    config.SmName = "Enc";
    config.QueueName = "T_E";
    config.TaskName = "ENC";
    config.TaskPriority = 255;
    config.TaskEntry = QelCoreEncMain;
    config.TimerRoutine = TimerForSessionEncPacket;
    // The session slots and SSRC rows of the start-up properties (16 and 8 x 16 for every
    // application type).
    const CoreStartProp& prop = QelCoreStartProp();
    config.TimerCount = static_cast<uint16_t>(prop.EncSessions > 0 ? prop.EncSessions : 0);
    config.SsrcRows = static_cast<uint32_t>(prop.SsrcRows > 0 ? prop.SsrcRows : 0) * config.TimerCount;
    config.SessionSize = sizeof(EncSession);
    config.TickKind = QEL_TICK_KIND_ENC;
    config.TickCode = QEL_TICK_CODE_ENC;
    return config;
}

EncSession* AsEnc(QelSession* session) { return static_cast<EncSession*>(session); }

// A pause of the job holds every session of it: the job's first session carries the status.
bool IsPaused(const EncSession* session) {
    if (session->Status == SESSION_PAUSED) return true;
    const EncSession* first = FirstEncSessionOf(session->CB);
    return first && first != session && first->Status == SESSION_PAUSED;
}

uint64_t CodecOctets(const CodecState* state) {
    const uint32_t low = state->BytesLow;
    const uint32_t high = state->BytesHigh;
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Network entries whose codec's milliseconds do not measure the stream.
bool WithoutElapsedMs(const EntryNode* entry) {
    if (!IsHttpEntry(entry)) return false;
    const int32_t type = entry->Body.Http.Source.StreamType;
    if (type == 3 || type == 6 || type == 8 || type == 9 || type == 10) return true;
    return VOS_StrNiCmp(entry->Body.Http.Source.Text, "pnm://", 6) == 0;
}

// The bytes a ranged HTTP entry has to deliver: to its range end, or to the end of a resource of
// known length; 0 when nothing is known.
uint64_t ExpectedBytes(const EntryNode* entry) {
    const StreamOpenRecord& open = entry->Body.Http.Open;
    const uint64_t contentLength = StreamOpenRecordLength(&open);
    const uint64_t start = open.RangeStart;
    const uint64_t end = open.RangeEnd;
    if (contentLength == 0) return 0;
    const uint64_t stop = end > 0 ? end : contentLength;
    return stop > start ? stop - start : 0;
}

// A stream that ended before its byte range was complete.
bool EndedShort(const Entity* entity, const EntryNode* entry) {
    const uint64_t expected = ExpectedBytes(entry);
    return expected > 0 && entity->Octets < expected;
}

void CountEmptyRead(EncSession* session, uint8_t outCode) {
    ++session->EmptyReadCount;
    if (session->EmptyReadCount % 100 == 0) {
        QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionEncPacket): ReadFromEntry return 0. %d times. Out code: %d. %s(%u)",
                    static_cast<int>(session->EmptyReadCount), outCode, __FILE_NAME__, __LINE__);
    }
}

// The division check after a write; a division that failed ends the session with its code.
bool DivisionEnds(EncSession* session, Entity* entity, const EntryNode* entry) {
    const uint8_t code = QelDivideCheck(entity);
    entity->Written = nullptr;  // each write is looked at once
    entity->WrittenLength = 0;
    if (code == QEL_OK || code == QEL_INVALID_PARAMS) return false;
    QelLogPrint(M, QEL_LOG_WARNING,
                "Warning(SessionEncPacket): (ID: %u)ProcessFileExitDivideInfo function failed. Err code: %d. %s(%u)",
                entity->Exits ? entity->Exits->Id : 0u, code, __FILE_NAME__, __LINE__);
    ProcessCodeEnd(QEL_MODULE_ENC, session, QEL_FAILED, code, entry);
    return true;
}

// The byte offset a write of the one shared exit of a byte-range segmented download goes to: the
// segment's range start plus what this segment has written so far. False for every other write.
bool SegmentOffset(const Entity* entity, const EntryNode* entry, const ExitNode* exit, uint64_t* offset) {
    if (entity->Codec.Handle->OutPacketType != CODEC_PACKET_DATA) return false;
    if (!IsSharedSegmentExit(exit) || !IsHttpEntry(entry) || StreamOpenRecordLength(&entry->Body.Http.Open) == 0)
        return false;
    const uint64_t rangeStart = entry->Body.Http.Open.RangeStart;
    *offset = rangeStart + entity->ExitBytes;
    return true;
}

// Writes the coded pack to the first exit: the file of a segment at its offset in one positioned
// write, anything else after the seek its packet type asks for.
uint8_t WriteCoded(const Entity* entity, const EntryNode* entry, ExitNode* exit, RawPack* coded);

// Where the coded pack of this encode step goes in the first exit.
void SeekBeforeWrite(const Entity* entity, const EntryNode* entry, ExitNode* exit) {
    uint32_t origin = 2;
    uint64_t offset = 0;
    const int32_t type = entity->Codec.Handle->OutPacketType;
    switch (type) {
        case CODEC_PACKET_AT_START:
            origin = 0;
            break;
        case CODEC_PACKET_AT_END:
            break;
        case CODEC_PACKET_DATA:
            // Only the one shared exit of a byte-range segmented download is written at an offset.
            if (SegmentOffset(entity, entry, exit, &offset)) origin = 0;
            break;
        default:
            QelLogPrint(M, QEL_LOG_WARNING, "Warning(SessionEncPacket): fpEncode output unknown type packet. %s(%u)",
                        __FILE_NAME__, __LINE__);
            break;
    }
    const uint8_t code = exit->SeekOnExit(exit->Handle, 0, origin, static_cast<uint32_t>(offset),
                                          static_cast<uint32_t>(offset >> 32));
    if (code != QEL_OK) {
        QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionEncPacket): SeekOnExit function failed. Err code: %d. %s(%u)", code,
                    __FILE_NAME__, __LINE__);
    }
}

// The first exit took the coded pack (`taken`, as it was before that write): every further exit
// of the entity is handed its own copy of the same bytes. A refusal is logged; those bytes are
// then not sent to that exit.
void WriteToFurtherExits(const Entity* entity, const EntryNode* entry, const RawPack& taken) {
    for (ExitNode* exit = entity->Exits ? entity->Exits->Next : nullptr; exit; exit = exit->Next) {
        if (!exit->WriteToExit) continue;
        if (exit->SeekOnExit) SeekBeforeWrite(entity, entry, exit);
        RawPack copy = taken;
        const uint8_t written = exit->WriteToExit(exit->Handle, &copy, exit->Context);
        if (written != QEL_OK) {
            QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionEncPacket): (ID: %u)WriteToExit function failed. Err code: %d. %s(%u)",
                        exit->Id, written, __FILE_NAME__, __LINE__);
        }
    }
}

uint8_t WriteCoded(const Entity* entity, const EntryNode* entry, ExitNode* exit, RawPack* coded) {
    uint64_t offset = 0;
    if (exit->WriteToExit == WriteFileExit && SegmentOffset(entity, entry, exit, &offset)) {
        return WriteFileExitAt(exit, coded, offset);
    }
    if (exit->SeekOnExit) SeekBeforeWrite(entity, entry, exit);
    return exit->WriteToExit(exit->Handle, coded, exit->Context);
}

// The bytes the sessions of one download job may move in the steps of one tick item, shared
// out evenly among them: at speed 100 a job moves up to 100 times this a second, and the
// session interval of a lower speed lowers the rate in proportion. The reads stay of at most
// 8192 bytes each; a step repeats read, encode and write until its share is moved or the
// entry has nothing more.
constexpr uint64_t kDownloadTickBudget = 8u << 20;

// Whether a download segment's writes may be larger than one read: its first exit is a file that is not
// divided (a part divided by size, duration or title ends within one read's bytes of its mark)
// and its stream keeps no ASF index (which is merged read by read).
bool TakesLargerWrites(const Entity* entity) {
    const ExitNode* exit = entity->Exits;
    if (!exit || exit->Kind != EXIT_KIND_FILE || entity->Set.ContainerKind == kAsfContainer) return false;
    if (!exit->Body.File.HasSetting) return true;
    const int32_t method = exit->Body.File.Setting.DivideFileMethod;
    return method == QEL_DIVIDE_NONE || method == QEL_DIVIDE_SEGMENTED;
}

// Whether the HTTP input of the session's first entity has ended, failed or delivered its range.
bool EndInSight(const EncSession* session) {
    const Entity* entity = session->Entities;
    const EntryNode* entry = entity ? entity->Entries : nullptr;
    if (!entry || !IsHttpEntry(entry)) return false;
    const StreamOpenRecord& open = entry->Body.Http.Open;
    const int32_t ended = open.EndOfStream;
    const int32_t failed = open.ReadError;
    if (ended || failed) return true;
    const uint64_t contentLength = StreamOpenRecordLength(&open);
    const uint64_t rangeStart = open.RangeStart;
    const uint64_t rangeEnd = open.RangeEnd;
    return contentLength > 0 && rangeEnd > 0 && entity->Octets >= rangeEnd - rangeStart;
}

// One session's share of a step: 0 (one round, as every session that is no download segment).
uint64_t StepBudget(const EncSession* session) {
    if (!session->AlwaysPump) return 0;
    uint64_t peers = 0;
    for (const QelSession* s = g_core.Head(); s; s = s->Next) {
        if (s->AlwaysPump && s->CB == session->CB) ++peers;
    }
    return kDownloadTickBudget / (peers ? peers : 1);
}

// Steps one entity: every entry in turn, staying on an entry while its PCM pack is at least one
// chunk. Returns true when the whole step ends (the session stopped or ended).
// A further round of a step (`further`) only moves data: an entry with nothing to give, or a range
// that is complete, ends the step, and the end is seen by the next step as before.
bool StepEntity(EncSession* session, Entity* entity, uint32_t step, bool further, uint32_t* keptPlayMs,
                uint64_t* readBytes) {
    RawPack& pcm = entity->Pcm.Pack.Pack;
    RawPack& coded = entity->Coded.Pack.Pack;
    EntryNode* entry = entity->Entries;
    while (entry) {
        if (session->Status == SESSION_STOPPED || session->Ended) return true;
        if (!entry->ReadFromEntry) {
            QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionEncPacket): ReadFromEntry function null pointer. %s(%u)",
                        __FILE_NAME__, __LINE__);
            entry = entry->Next;
            continue;
        }
        if (IsExitAvailable(entity->Exits) != QEL_OK) {
            ++entity->BusyCount;
            const unsigned exitId = entity->Exits ? entity->Exits->Id : 0u;
            QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionEncPacket): Exit(%u) unavailable now. %d times.%s(%u)", exitId,
                        static_cast<int>(entity->BusyCount), __FILE_NAME__, __LINE__);
            if (entity->BusyCount >= 102) {
                QelLogPrint(M, QEL_LOG_WARNING, "Warning(SessionEncPacket): Exit(%u) unavailable now. %d times.%s(%u)",
                            exitId, static_cast<int>(entity->BusyCount), __FILE_NAME__, __LINE__);
            }
            return false;
        }
        entity->BusyCount = 0;

        const bool http = IsHttpEntry(entry);
        if (http) {
            const uint64_t contentLength = StreamOpenRecordLength(&entry->Body.Http.Open);
            const uint64_t rangeStart = entry->Body.Http.Open.RangeStart;
            const uint64_t rangeEnd = entry->Body.Http.Open.RangeEnd;
            if (contentLength > 0 && rangeEnd > 0 && entity->Octets >= rangeEnd - rangeStart) {
                if (further) return false;
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionEncPacket): uqwOctetCount > (end -start). %s(%u)",
                            __FILE_NAME__, __LINE__);
                TriggerReadFileEnd(QEL_MODULE_ENC, entry, session);
                return session->Ended != 0;
            }
        }

        const uint32_t pcmBefore = pcm.Length;
        bool readHappened = false;
        uint32_t got = 0;
        uint8_t outCode = QEL_OK;
        if (PackIsEmpty(&pcm) || pcm.Length < entity->Pcm.Threshold) {
            // An entity that is its session's only one is the only reader of its entries: the
            // entry keeps no copy of what it read for further entities of the step.
            RawPack* own = session->Entities == entity && !entity->Next ? nullptr : entry->OwnPack;
            got = entry->ReadFromEntry(entry->Handle, &pcm, entity->Pcm.Threshold, entry->Context, own, step,
                                       &outCode);
            readHappened = true;
            if (got > 0 && http && session->AlwaysPump && TakesLargerWrites(entity)) {
                // Further reads of at most 8192 bytes each fill the PCM pack while a whole read
                // still fits, and the exit gets them in one write. Each read is a call of its own
                // for the entry.
                while (pcm.Capacity - pcm.Length >= STREAM_READER_MAX_READ) {
                    uint8_t moreCode = QEL_OK;
                    const uint32_t more = entry->ReadFromEntry(entry->Handle, &pcm, entity->Pcm.Threshold,
                                                               entry->Context, own, g_core.NextStep(), &moreCode);
                    if (more == 0) break;
                    got += more;
                }
            }
            *readBytes += got;
            if (further && got == 0) return false;
        } else {
            QelLogPrint(M, QEL_LOG_WARNING,
                        "Warnning(SessionEncPacket): not enter ReadFromEntry.entity buffer length: %d. %s(%u)",
                        static_cast<int>(pcm.Length), __FILE_NAME__, __LINE__);
        }

        bool encode = true;
        bool afterData = readHappened && got > 0;
        if (readHappened && got == 0) {
            if (http) {
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionEncPacket): ReadFromEntry return 0; net entry. %s(%u)",
                            __FILE_NAME__, __LINE__);
                const int32_t readError = entry->Body.Http.Open.ReadError;
                const int32_t endOfStream = entry->Body.Http.Open.EndOfStream;
                if (readError != 0 || outCode == QEL_READ_FAILED) {
                    // A connection that failed for good is a failed read, not the end of the stream.
                    ProcessCodeEnd(QEL_MODULE_ENC, session, QEL_FAILED, QEL_READ_FAILED, entry);
                    return true;
                }
                if (endOfStream) {
                    // The end is posted once everything read has been written.
                    if (IsExitListIdle(entity->Exits) && !PackHasData(&pcm) && !PackHasData(&coded)) {
                        if (EndedShort(entity, entry)) {
                            ProcessCodeEnd(QEL_MODULE_ENC, session, QEL_FAILED, QEL_READ_FAILED, entry);
                        } else {
                            TriggerReadFileEnd(QEL_MODULE_ENC, entry, session);
                        }
                    }
                    CountEmptyRead(session, outCode);
                    QelUpdateStreamTitle(entity, entry);
                } else {
                    CountEmptyRead(session, outCode);
                    encode = false;
                }
            } else if (!PackHasData(&pcm)) {
                QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionEncPacket): ReadFromEntry return 0; raw pack data len:%u. %s(%u)",
                            pcm.Length, __FILE_NAME__, __LINE__);
                if (outCode == QEL_READ_FAILED) {
                    ProcessCodeEnd(QEL_MODULE_ENC, session, QEL_FAILED, QEL_READ_FAILED, entry);
                    return true;
                }
                TriggerReadFileEnd(QEL_MODULE_ENC, entry, session);
                CountEmptyRead(session, outCode);
                encode = false;
            } else {
                afterData = true;
            }
        }
        if (afterData) {
            session->EmptyReadCount = 0;
            QelLogPrint(M, QEL_LOG_DEBUG, "Debug(SessionEncPacket): ReadFromEntry. data length: %u. %s(%u)", got,
                        __FILE_NAME__, __LINE__);
            CodecState* state = entity->Codec.Handle;
            // Only an ASF stream's reader keeps index data.
            if (http && state && state->AsfIndex && entity->Set.ContainerKind == kAsfContainer) {
                AsfIndexInfo* kept = state->AsfIndex;
                UpdateAsfIndexInfo(&entry->Body.Http.Open.AsfIndex, kept);
                const uint32_t playMs = kept->PlayDurationMs;
                *keptPlayMs = std::max(*keptPlayMs, playMs);
            }
            QelUpdateStreamTitle(entity, entry);
        }

        if (!encode) {
            if (DivisionEnds(session, entity, entry)) return true;
            entry = entry->Next;
            continue;
        }

        const CodecTableRow& row = entity->Codec.Row;
        if (row.BeforeEncProcess) row.BeforeEncProcess(entity->Codec.Handle, &entity->Pcm.Pack);
        if (!row.Encode) {
            QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionEncPacket): Encoder function null pointer. %s(%u)",
                        __FILE_NAME__, __LINE__);
            if (DivisionEnds(session, entity, entry)) return true;
            entry = entry->Next;
            continue;
        }
        entity->Written = nullptr;
        entity->WrittenLength = 0;
        const int code = row.Encode(entity->Codec.Handle, &entity->Pcm.Pack, &entity->Coded.Pack);
        CodecState* state = entity->Codec.Handle;
        if (!state) {
            QelLogPrint(M, QEL_LOG_ERROR, "Fatal error (SessionEncPacket): fpEncode hstate pointer noll. %s(%u)",
                        __FILE_NAME__, __LINE__);
            if (DivisionEnds(session, entity, entry)) return true;
            return false;
        }
        entity->Octets = CodecOctets(state);
        entity->ElapsedMs = WithoutElapsedMs(entry) ? 0 : static_cast<uint32_t>(state->MsPassed);

        if (code != CODEC_OK) {
            QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionEncPacket): fpEncode function failed. Err code: %d. %s(%u)", code,
                        __FILE_NAME__, __LINE__);
            if (DivisionEnds(session, entity, entry)) return true;
            entry = entry->Next;
            continue;
        }
        if (PackHasData(&coded)) {
            ExitNode* exit = entity->Exits;
            if (exit && exit->WriteToExit) {
                const uint32_t length = coded.Length;
                const RawPack taken = coded;
                const uint8_t written = WriteCoded(entity, entry, exit, &coded);
                if (written == QEL_OK) {
                    WriteToFurtherExits(entity, entry, taken);
                    entity->ExitBytes += length;
                    entity->Written = coded.Data;
                    entity->WrittenLength = length;
                } else {
                    QelLogPrint(M, QEL_LOG_WARNING,
                                "Debug(SessionEncPacket): (ID: %u)WriteToExit function failed. Err code: %d. %s(%u)",
                                exit->Id, written, __FILE_NAME__, __LINE__);
                    if (exit->Kind == EXIT_KIND_FILE) {
                        // The bytes stay unwritten: the output would have a gap or land at a wrong
                        // offset, so the session ends instead of trying again.
                        ProcessCodeEnd(QEL_MODULE_ENC, session, QEL_FAILED, QEL_WRITE_FAILED, entry);
                        return true;
                    }
                }
                if (DivisionEnds(session, entity, entry)) return true;
            } else {
                QelLogPrint(M, QEL_LOG_WARNING, "Debug(SessionEncPacket): WriteToExit function null pointer. %s(%u)",
                            __FILE_NAME__, __LINE__);
            }
        } else if (DivisionEnds(session, entity, entry)) {
            return true;
        }
        // Without a read the entry is encoded again while its PCM pack holds a chunk and shrinks.
        if (readHappened || pcm.Length >= pcmBefore) entry = entry->Next;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- core

uint8_t QelCoreEncInit() {
    switch (g_core.Init(EncConfig())) {
        case QelMediaCore::InitFailure::None:
            return QEL_OK;
        case QelMediaCore::InitFailure::TimerGroup:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_InitReltimerGrp failed! %s(%u)", __FILE_NAME__,
                        __LINE__);
            break;
        case QelMediaCore::InitFailure::Semaphore:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_SmCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
        case QelMediaCore::InitFailure::Memory:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_MemAlloc failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
        case QelMediaCore::InitFailure::Queue:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_QueueCreate failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
        case QelMediaCore::InitFailure::Task:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(QelCoreEncInit): VOS_CreateTask failed! %s(%u)", __FILE_NAME__, __LINE__);
            break;
    }
    return QEL_FAILED;
}

uint8_t QelCoreEncEnd() {
    if (!g_core.Built()) return QEL_OK;
    uint8_t result = QEL_OK;
    while (QelSession* head = g_core.Head()) {
        if (Qel_DeleteOneEncSession(AsEnc(head)) != QEL_OK) {
            result = QEL_FAILED;
            break;
        }
    }
    g_core.Release();
    return result;
}

VOS_SmId QelCoreEncSm() { return g_core.Sm(); }

CoreCB* QelEncFindCBOfSession(const void* session) { return session ? g_core.FindCB(session) : nullptr; }
VOS_QueueId QelCoreEncQueue() { return g_core.Queue(); }
uint32_t QelCoreEncSteps() { return g_core.Steps(); }

// ---------------------------------------------------------------- sessions

EncSession* Qel_CreateOneEncSession(const uint8_t name[4], uint32_t attrWord, Entity* entity, CoreCB* cb,
                                    uint8_t* outCode, uint16_t intervalMs) {
    if (!name || !entity || !cb || intervalMs == 0 || !outCode) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_CreateOneEncSession): null input pointer. %s(%u)", __FILE_NAME__,
                    __LINE__);
        return nullptr;
    }
    if (const uint8_t code = CheckAttribute(attrWord); code != 0) {
        *outCode = code;
        return nullptr;
    }
    if (!g_core.Built() || !g_core.Take(6000)) {
        *outCode = QEL_ENCODER_BUSY;
        return nullptr;
    }
    if (g_core.NameExists(name)) {
        g_core.Give();
        *outCode = QEL_ENCODER_BUSY;
        return nullptr;
    }
    const int32_t timerNo = g_core.FreeTimerNumber();
    if (timerNo < 0) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_CreateOneEncSession): not enough timer resource!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        *outCode = QEL_NO_SESSION_TIMER;
        return nullptr;
    }
    void* memory = g_core.AllocateRaw();
    if (!memory) {
        g_core.Give();
        *outCode = QEL_OUT_OF_MEMORY;
        return nullptr;
    }
    auto* session = new (memory) EncSession{};
    std::memcpy(session->Name, name, sizeof session->Name);
    session->AttrWord = attrWord;
    session->Status = SESSION_STOPPED;
    session->AlwaysPump = 0;
    session->TimerGroup = g_core.Timers();
    session->TimerNum = static_cast<uint16_t>(timerNo);
    session->IntervalMs = intervalMs;
    session->Entities = entity;
    session->CB = cb;
    session->Module = QEL_MODULE_ENC;
    session->Serial = g_core.NextSerial();

    uint8_t code = QEL_OK;
    uint32_t ssrc = QelRandom32();
    while (g_core.SsrcInTable(ssrc)) ++ssrc;
    switch (g_core.AddSsrc(ssrc)) {
        case QelMediaCore::SsrcResult::Added:
            break;
        case QelMediaCore::SsrcResult::Duplicate:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(AddEncSsrcToTable): core_enc->SSRC reduplicate. %s(%u)", __FILE_NAME__,
                        __LINE__);
            code = QEL_FAILED;
            break;
        case QelMediaCore::SsrcResult::Full:
            QelLogPrint(M, QEL_LOG_ERROR, "Error(AddEncSsrcToTable): core_enc->SSRC table full. %s(%u)", __FILE_NAME__,
                        __LINE__);
            code = QEL_FAILED;
            break;
    }
    session->Ssrc = ssrc;
    g_core.Append(session);
    if (!cb->EncSession) cb->EncSession = session;
    g_core.Give();
    *outCode = code;
    return session;
}

uint8_t Qel_DeleteOneEncSession(EncSession* session) {
    if (!session) return QEL_NULL_POINTER;
    if (!g_core.Take(6000)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_DeleteOneEncSession): VOS_SmP failed!%s(%u)", __FILE_NAME__, __LINE__);
        return QEL_ENCODER_BUSY;
    }
    if (!g_core.Contains(session)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_DeleteOneEncSession): session handle not exist!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        return QEL_NO_SUCH_SESSION;
    }
    g_core.Unlink(session);
    session->Status = SESSION_STOPPED;
    g_core.StopTimer(session);
    g_core.DeleteSsrc(session->Ssrc);
    if (session->CB && FirstEncSessionOf(session->CB) == session) {
        // The job's next session in list order becomes its first.
        session->CB->EncSession = AsEnc(g_core.FirstSessionOf(session->CB));
    }
    session->~EncSession();
    g_core.Free(session);
    g_core.Give();
    return QEL_OK;
}

uint8_t QEL_AddEntityOnEncSession(Entity* entity, EncSession* session) {
    if (!entity || !session) return QEL_NULL_POINTER;
    if (!g_core.Take(1000)) return QEL_FAILED;
    QelMediaCore::AppendEntity(session, entity);
    g_core.Give();
    return QEL_OK;
}

uint8_t QEL_DelEntityOnEncSession(Entity* entity, EncSession* session) {
    if (!entity || !session) return QEL_NULL_POINTER;
    if (!g_core.Take(3000)) return QEL_FAILED;
    Entity** link = QelMediaCore::EntityLink(session, entity);
    if (!link) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(QEL_DelEntityOnEncSession):entity handle not exist!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        return QEL_FAILED;
    }
    if (entity->Codec.Row.EncodeEnd && entity->Codec.Handle) {
        FlushEntity(entity);
        for (int call = 0; call < 100; ++call) {
            entity->Codec.Row.EncodeEnd(entity->Codec.Handle, &entity->Pcm.Pack, &entity->Coded.Pack);
            if (!PackHasData(&entity->Coded.Pack.Pack)) break;
            FlushEntity(entity);
        }
    }
    *link = entity->Next;
    entity->Next = nullptr;
    DeleteOneEntity(QEL_MODULE_ENC, entity);
    g_core.Give();
    return QEL_OK;
}

Entity* QEL_FindEncEntityByEntryID(int32_t settingId, EncSession* session) {
    if (!session || !g_core.Take(200)) return nullptr;
    Entity* found = nullptr;
    for (Entity* e = session->Entities; e && !found; e = e->Next) {
        const int32_t id = e->Set.SettingId;
        if (id == settingId) found = e;
    }
    g_core.Give();
    return found;
}

Entity* QEL_FindEncEntityByExitID(uint32_t exitId, EncSession* session) {
    if (!session || !g_core.Take(200)) return nullptr;
    Entity* found = nullptr;
    for (Entity* e = session->Entities; e && !found; e = e->Next) {
        for (const ExitNode* x = e->Exits; x && !found; x = x->Next) {
            if (x->Id == exitId) found = e;
        }
    }
    g_core.Give();
    return found;
}

uint8_t Qel_AddEntryOnEncEntity(ExitNode* exit, Entity* entity) {
    if (!exit || !entity) return QEL_NULL_POINTER;
    if (!g_core.Take(1000)) return QEL_FAILED;
    exit->Next = nullptr;
    ExitNode** link = &entity->Exits;
    while (*link) link = &(*link)->Next;
    *link = exit;
    g_core.Give();
    return QEL_OK;
}

uint8_t Qel_DelEntryOnEncEntity(uint32_t exitId, Entity* entity) {
    if (!entity) return QEL_NULL_POINTER;
    if (!g_core.Take(1000)) return QEL_FAILED;
    ExitNode** link = &entity->Exits;
    while (*link && (*link)->Id != exitId) link = &(*link)->Next;
    if (!*link) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(Qel_DelEntryOnEncEntity):entry pointer not exist!%s(%u)", __FILE_NAME__,
                    __LINE__);
        g_core.Give();
        return QEL_FAILED;
    }
    ExitNode* exit = *link;
    *link = exit->Next;
    exit->Next = nullptr;
    DeleteOneExit(QEL_MODULE_ENC, exit);
    g_core.Give();
    return QEL_OK;
}

uint8_t QEL_SetEncSessionStatus(EncSession* session, uint32_t status) {
    if (!g_core.Take(200)) return QEL_FAILED;
    if (!session || !g_core.Contains(session)) {
        g_core.Give();
        return QEL_INVALID_PARAMS;
    }
    session->Status = status;
    g_core.Give();
    return QEL_OK;
}

uint8_t StartOneEncSession(EncSession* session) {
    if (!session || !g_core.Contains(session)) {
        QelLogPrint(M, QEL_LOG_ERROR, "Error(StartOneEncSession): session handle not exist. %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_NO_SUCH_SESSION;
    }
    if (!g_core.StopTimer(session) || !g_core.StartTimer(session)) return QEL_FAILED;
    QelLogPrint(M, QEL_LOG_KEY, "Key(StartOneEncSession): start process timer ok. Timer interval:%d. %s(%u)",
                static_cast<int>(session->IntervalMs), __FILE_NAME__, __LINE__);
    session->Status = SESSION_RUNNING;
    if (session->AlwaysPump && session->IntervalMs <= kFullSpeedIntervalMs) {
        // A download at full speed takes its first step at once rather than a tick later: a job
        // of many small files would otherwise wait a tick for each of them.
        int32_t waiting = 0;
        g_core.QueueTick(session->TimerNum, g_core.Config().TimerCount, &waiting);
    }
    return QEL_OK;
}

// ---------------------------------------------------------------- ticks and steps

void TimerForSessionEncPacket(uint16_t timerNo, uint32_t) {
    int32_t waiting = 0;
    g_core.QueueTick(timerNo, g_core.Config().TimerCount, &waiting);
    QelLogPrint(M, QEL_LOG_DEBUG, "Debug(TimerForSessionEncPacket): current msg num: %u. %s(%u)",
                static_cast<unsigned>(waiting), __FILE_NAME__, __LINE__);
}

EncSession* FindEncSessionByTimerNum(uint32_t kind, uint32_t timerNo) {
    if (kind != QEL_TICK_KIND_ENC) {
        QelLogPrint(M, QEL_LOG_UNEXPECTED, "Unexpected(FindEncSessionByTimerNum): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return nullptr;
    }
    return AsEnc(g_core.FindByTimerNumber(timerNo));
}

void QelCoreEncHandleTick(const QelTick& tick) {
    if (!g_core.Take(5)) {
        ++g_smFailures;
        QelLogPrint(M, QEL_LOG_DEBUG, "Debug(QelCoreEncMain): request for singal failed! times:%u; %s(%u)", g_smFailures,
                    __FILE_NAME__, __LINE__);
        if (g_smFailures % 100 == 1) {
            QelLogPrint(M, QEL_LOG_WARNING, "Warning(QelCoreEncMain): request for singal failed! times:%u; %s(%u)",
                        g_smFailures, __FILE_NAME__, __LINE__);
        }
        VOS_TaskDelay(5);
        return;
    }
    g_smFailures = 0;
    if (tick.Code == QEL_TICK_CODE_ENC) {
        EncSession* session = FindEncSessionByTimerNum(tick.Kind, tick.TimerNum);
        if (session && tick.Kind == QEL_TICK_KIND_ENC && !session->AlwaysPump) {
            SessionEncPacket(session);
            SessionEncPacket(session);
        }
        for (QelSession* s = g_core.Head(); s; s = s->Next) {
            if (s->AlwaysPump) SessionEncPacket(AsEnc(s));
        }
    }
    g_core.Give();
}

void QelCoreEncMain(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (;;) {
        QelTick tick{};
        if (!g_core.ReadTick(&tick)) {
            VOS_TaskDelay(5);
            continue;
        }
        QelLogPrint(M, QEL_LOG_DEBUG, "Debug(QelCoreEncMain): current msg num: %u. %s(%u)",
                    static_cast<unsigned>(VOS_QueueGetMsgNum(g_core.Queue())), __FILE_NAME__, __LINE__);
        QelCoreEncHandleTick(tick);
    }
}

void SessionEncPacket(EncSession* session) {
    if (!session || session->Status == SESSION_STOPPED) return;
    if (IsPaused(session)) return;
    if (session->Ended) {
        RepostSessionEnd(QEL_MODULE_ENC, session);
        return;
    }
    // A download segment's step goes round again while its entries deliver and its share of
    // the tick is not moved; every round is a call of its own for the entries.
    const uint64_t budget = StepBudget(session);
    uint64_t moved = 0;
    QelDynaInfo progress{0, 0};
    for (;;) {
        const uint32_t step = g_core.NextStep();
        uint64_t round = 0;
        for (Entity* entity = session->Entities; entity; entity = entity->Next) {
            if (IsEntityReady(entity) != QEL_OK || !entity->Codec.Handle) continue;
            uint32_t keptPlayMs = 0;
            const bool ends = StepEntity(session, entity, step, moved > 0, &keptPlayMs, &round);
            progress.ElapsedMs = std::max({progress.ElapsedMs, entity->ElapsedMs, keptPlayMs});
            progress.Octets = std::max(progress.Octets, entity->Octets);
            if (ends || session->Ended || session->Status == SESSION_STOPPED) return;
        }
        moved += round;
        if (round == 0 || moved >= budget || IsPaused(session)) break;
    }
    RefreshDynaInfoOfSession(QEL_MODULE_ENC, session, &progress);
    // A further round that met the end of its input leaves the end to an ordinary round, now that
    // the progress of the data moved is reported: the result follows the last progress report,
    // without waiting for the next tick.
    if (moved > 0 && EndInSight(session) && session->Status != SESSION_STOPPED && !IsPaused(session)) {
        const uint32_t step = g_core.NextStep();
        uint64_t round = 0;
        for (Entity* entity = session->Entities; entity; entity = entity->Next) {
            if (IsEntityReady(entity) != QEL_OK || !entity->Codec.Handle) continue;
            uint32_t keptPlayMs = 0;
            if (StepEntity(session, entity, step, false, &keptPlayMs, &round) || session->Ended) return;
        }
    }
}
