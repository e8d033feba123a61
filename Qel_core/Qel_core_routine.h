// The routine module (module 8): the engine's start-up properties and what other modules read
// of them.
#pragma once

#include "QelApi.h"

#include <cstdint>
#include <functional>

struct VOS_MsgHeader;

// The engine's copy of the start record's stream-reader table (empty slots are null).
const StreamReaderApi& QelStreamReader();
// The start record's AllotMethod: nonzero takes source-list nodes from the runtime heap.
int QelAllotMethod();
// The start record's Mp3DecoderIndx: 1 prefers codec 30 as the MP3 reader.
int QelMp3DecoderIndx();

// ---------------------------------------------------------------- start-up properties

// The engine's one start-up property record, cleared and filled by Qel_StartCore.
struct CoreStartProp {
    int32_t AppType;            // 16, 17, 18, 19 or 20
    uint32_t ClientArg;         // the caller's second argument
    int16_t RoutineTimers;      // 12
    int16_t DecSessions;        // 16
    int16_t EncSessions;        // 16
    int16_t SsrcRows;           // 8 rows per session
    char LogFilePath[260];      // types 17, 19 and 20; empty for 16 and 18
};

const CoreStartProp& QelCoreStartProp();

// The check that the stream-reader table is complete before use: IsStreamReaderReady
// (Qel_core_func.h).

// ---------------------------------------------------------------- control blocks

// The control block of a job's sessions (16 bytes with 32-bit pointers; native pointers here).
struct CoreCB {
    int32_t Used;               // 1 while taken
    int32_t AppType;            // 16 audio recorder, 17 file transcoder, 18 net transcoder, 19 file downloader
    void* DecSession;           // the job's decoder session
    void* EncSession;           // the job's first encoder session
};

constexpr int QEL_CB_SLOTS = 1024;

struct CBTableType {
    CoreCB Slots[QEL_CB_SLOTS];
    uint16_t Used;
};

// The engine-wide table of control blocks; every slot is free once the routine has started.
extern CBTableType CBTable;

// The control block a decoder session (module 9) or an encoder session (module 10) keeps; null
// for any other module and for a session that is not (or no longer) in its core's list.
CoreCB* QelFindCBBySession(int module, const void* session);

struct QelTaskResultMsg;
struct QelTaskDynaInfoMsg;

// Routine task: hands a task result or a progress report to the job's application by the
// control block's application type.
void QelDispatchTaskResult(const QelTaskResultMsg* msg, CoreCB* cb);
void QelDispatchTaskDynaInfo(const QelTaskDynaInfoMsg* msg, CoreCB* cb);

// ---------------------------------------------------------------- engine-wide state

// The stop flag: set by cancel and reset, cleared by probe and start; ends probing loops.
void QelSetStopFlag(int value);
int QelStopFlag();

// The last error of a failed source ("Error code: %X").
void QelSetLastError(uint32_t code);
CoreLastErrInfo QelLastError();

// The start-up abilities reported by Qel_CoreReadAblity.
CoreAbility QelCoreAbility();

// 1 once the engine's message task runs (Qel_StartCore has returned 16), else 0.
int QelEngineRunning();

// ---------------------------------------------------------------- routine task

// Runs `fn` on the engine's message task and returns its result. Runs it at once on the calling
// thread when that thread is the message task itself (a call from inside a callback) or when
// the engine is not running. With a timeout in ms (0 waits without limit) the call gives up and
// answers `timeoutCode`; `fn` then still runs later and must not refer to the caller's stack.
// Answers 251 when no message can be had and 255 when it cannot be sent.
int QelRunOnRoutine(std::function<int()> fn, uint32_t timeoutMs = 0, int timeoutCode = 255);

// True on the engine's message task.
bool QelOnRoutineTask();

// ---------------------------------------------------------------- posting (caller's thread)

// 0 posted, 253 null argument, 251 no message memory, 255 the send failed.
uint8_t QelCoreGetDownloadFileInfo(const SourceRecord* source);
uint8_t QelCoreGetMediaFileInfo(const SourceRecord* source);
uint8_t QelCoreStartFileDownload(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params);
uint8_t QelCoreStopFileDownload(uint32_t jobId);

// ---------------------------------------------------------------- module routines

// The engine's group routine (group 3, "QEL"): registers modules 8 and 11 at stage 0.
uint32_t QelCoreGroupInit(uint32_t stage);
// Module 8's routines.
uint32_t QelCoreRoutineInitEntrance(uint32_t stage);
void QelCoreRoutineMsgHandler(VOS_MsgHeader* msg);
// The routine start on the message task: properties, plug-in tables, cores, start-up report.
uint8_t QelCoreRoutineInit();
// Engine end: cores, log, plug-ins. 0 when every step succeeded, 1 otherwise.
int QelCoreRoutineEnd();

// Qel_StartCore and Qel_EndCore without their C front.
int QelCoreStart(int appType, uint32_t clientArg, const CoreStartRecord* record, ReportCallBack notify,
                 const char* versionText);
int QelCoreEnd();

// The byte code as the exports return it: sign-extended to 32 bits.
inline int QelExportCode(uint8_t code) { return static_cast<int8_t>(code); }
