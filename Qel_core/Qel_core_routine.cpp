// The routine module (module 8): engine start and end, the engine's start-up properties, and the
// message routine that runs every job-control step on the engine's message task.
#include "Qel_core_routine.h"

#include "Qel_core_app_audrecorder.h"
#include "Qel_core_app_filedownloader.h"
#include "Qel_core_app_filetranscoder.h"
#include "Qel_core_app_nettranscoder.h"
#include "Qel_core_audplayback.h"
#include "Qel_core_dec.h"
#include "Qel_core_enc.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_plugin.h"
#include "Qel_core_probe.h"
#include "vos.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <string>

// Wiped as raw bytes by QelInitRoutineProp during the routine start, so all-zero has to stay a
// valid empty state for whatever this table holds.
CBTableType CBTable;

namespace {

// Target for the soft limit only. RaiseOpenFileLimit leaves a higher limit as it is and settles
// for less when the hard limit is below this.
constexpr uint32_t kOpenFileLimit = 2048;
// Qel_StartCore waits at most this long for the engine's message task.
constexpr auto kStartPatience = std::chrono::seconds(60);

// One function on its way from a waiting thread to the message task. The waiting thread and the
// Calls map each hold a shared_ptr to it, so the object outlives a caller that gives up at its
// timeout while the message task is still busy with it.
struct RoutineCall {
    std::function<int()> Fn;
    std::mutex Mutex;
    std::condition_variable Done;
    // Written under Mutex together with Result. The waits test it as their condition, so a call
    // that finishes before its caller begins to wait is not missed.
    bool Finished = false;
    int Result = 0;
};

// The engine-wide settings kept from the start record, the start-up report's callback and the
// routine module's own state.
struct RoutineState {
    // Prop, Reader, AllotMethod and Mp3DecoderIndx have no lock: QelCoreStart writes them before
    // VOS_Start creates the tasks that read them. A later write would race with those readers.
    CoreStartProp Prop{};
    StreamReaderApi Reader{};
    int32_t AllotMethod = 0;
    int32_t Mp3DecoderIndx = 0;
    std::atomic<ReportCallBack> Notify{nullptr};

    // Set by the first start that passes its argument checks and not cleared again, so another
    // start gets QEL_FAILED even after QelCoreEnd.
    std::atomic<bool> StartClaimed{false};
    // Turns true as soon as the start task runs, which is before QelCoreRoutineInit has done its
    // work. It means that messages can be posted, not that every part of the engine is up.
    std::atomic<bool> Running{false};
    std::mutex ReadyMutex;
    std::condition_variable ReadyCv;
    // Guarded by ReadyMutex. It says the routine start has been handed over, or that handing it
    // over has failed; it says nothing about the outcome of the initialisation.
    bool Ready = false;
    bool RoutineStarted = false;  // message task only

    VOS_TimerGrpHandle TimerGroup = nullptr;
    std::atomic<int> StopFlag{0};

    std::mutex StatusMutex;  // the two status blocks below
    CoreAbility Ability{};
    CoreLastErrInfo LastErr{};

    std::mutex CallsMutex;  // calls waiting for the message task
    // Keyed by the call's address, which is also what the message carries. The handler compares
    // that address with the keys and uses the object only through the shared_ptr found here.
    std::map<const RoutineCall*, std::shared_ptr<RoutineCall>> Calls;

    // Both counters thin out a repeated warning to every hundredth miss. They need no lock because
    // just the message task touches them.
    uint32_t ResultMisses = 0;  // message task only
    uint32_t DynaMisses = 0;
};

RoutineState g_routine;

// Stops at the field's end, so a field filled to its last byte without a terminator is still read
// within bounds.
std::string TextOf(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Cuts text that is too long and always terminates it: a 16-byte target takes at most 15
// characters. The size must be at least 1, since size - 1 would wrap around for 0. Bytes after the
// terminator keep their old contents.
void CopyText(char* to, size_t size, const char* from) {
    const size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The flag stays set, so the order of signal and wait does not matter: a QelCoreStart that reaches
// its wait later sees Ready and returns at once.
void SignalReady() {
    {
        std::lock_guard<std::mutex> lock(g_routine.ReadyMutex);
        g_routine.Ready = true;
    }
    g_routine.ReadyCv.notify_all();
}

// Runs once the engine's start phase has returned and its message tasks exist: hands the routine
// start to the message task and lets Qel_StartCore return.
void RoutineStartTask(uint32_t, uint32_t, uint32_t, uint32_t) {
    // Comes before SignalReady, so that a caller woken in QelCoreStart can post a request straight
    // away and is not turned down with QEL_RESOURCE_UNAVAILABLE.
    g_routine.Running.store(true);
    auto* msg = QelNewMsg<QelBareMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_RoutineStart);
    if (!msg || QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "CORE_ROUTINE---> QelCoreRoutineInitEntrance error! %s(%u)",
                    __FILE_NAME__, __LINE__);
    }
    // Reached on the error path too; otherwise QelCoreStart would sit out its full 60 seconds
    // after a failed send.
    SignalReady();
}

// A best effort: if the limit can't be read or set, the engine starts with the one it has and
// nothing is reported.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur >= kOpenFileLimit) return;
    // Picks the smaller of the target and the hard limit. From a soft limit of 256, an unlimited
    // or 4096 hard limit gives 2048, and a hard limit of 1024 gives 1024. Asking for more than the
    // hard limit would make setrlimit fail for an unprivileged process.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kOpenFileLimit ? kOpenFileLimit : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Fills a local record and copies it in one go under StatusMutex, so QelCoreAbility can't return a
// half-written one.
void FillAbility() {
    const CoreStartProp& prop = g_routine.Prop;
    CoreAbility ability{};
    ability.AppType = prop.AppType;
    ability.ClientArg = prop.ClientArg;
    CopyText(ability.Maker, sizeof ability.Maker, "Veltrane Software Corporation");
    CopyText(ability.Engine, sizeof ability.Engine, "QEL Core");
    CopyText(ability.Version, sizeof ability.Version, "0.50");
    CopyText(ability.Date, sizeof ability.Date, "2003-11-25");
    ability.RoutineTimers = prop.RoutineTimers;
    ability.EncSessions = prop.EncSessions;
    ability.DecSessions = prop.DecSessions;
    ability.SsrcRows = prop.SsrcRows;
    // With the values set in QelCoreStart this is 8 * 16 = 128. The product is narrowed to 16
    // bits, so larger row or session counts must keep it at 32767 or below.
    ability.DecSsrcTableSize = static_cast<int16_t>(prop.SsrcRows * prop.DecSessions);
    ability.EncSsrcTableSize = static_cast<int16_t>(prop.SsrcRows * prop.EncSessions);
    std::lock_guard<std::mutex> lock(g_routine.StatusMutex);
    g_routine.Ability = ability;
}

// The routine's relative-timer group, the control-block table and the abilities.
uint8_t QelInitRoutineProp() {
    // An existing group is kept, so running this again does not create a second one. After a
    // failure the handle is put back to null, which lets a later attempt try again.
    if (!g_routine.TimerGroup &&
        VOS_InitReltimerGrp(&g_routine.TimerGroup, QEL_MODULE_ROUTINE, static_cast<uint16_t>(g_routine.Prop.RoutineTimers),
                            nullptr) != VOS_OK) {
        g_routine.TimerGroup = nullptr;
        return QEL_FAILED;
    }
    // Has to run before the decoder and encoder are initialised, because anything entered in the
    // table by then would be erased.
    std::memset(&CBTable, 0, sizeof CBTable);
    FillAbility();
    return QEL_OK;
}

// ---------------------------------------------------------------- handlers of self messages

void MissingBody(const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "Warning: The input indicator is NULL!  %s(%u)", file, line);
}

// Type 35: probe of a download source.
uint8_t QelHandleGetDownloadFileInfoMsg(VOS_MsgHeader* header) {
    // A null result ends the handler before any report is sent, so the requester hears nothing;
    // the same holds for the other request handlers.
    auto* msg = QelMsgAs<QelSourceMsg>(header);
    if (!msg) {
        MissingBody(__FILE_NAME__, __LINE__);
        return QEL_NULL_POINTER;
    }
    DownloadLoadResult result{};
    // The probe works on this copy because it may cut the text and set StreamType. The report
    // carries the changed copy, which is how the receiver learns the stream type.
    std::memcpy(&result.Source, &msg->Source, sizeof(SourceRecord));
    const uint8_t code = GetDownloadFileInfo(0, &result.Source, &result.Info);
    result.Result = code;
    AudInfo* audInfo = result.Info.AudInfo;
    // The media description is this handler's to free, whatever the result code. Clearing the
    // pointer afterwards keeps the receiver of the report from following a freed block.
    QelFreeAudInfo(audInfo);
    result.Info.AudInfo = nullptr;

    Qel_ReportsDownloadFileInfo(&result);

    // Taken after the probe, so the log shows the source without any time-range parameters that
    // were cut off.
    const std::string text = TextOf(result.Source.Text, sizeof result.Source.Text);
    if (code == QEL_OK) {
        const int32_t type = result.Source.StreamType;
        const int32_t ranged = result.Info.Ranged;
        const uint32_t size = result.Info.FileSize;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Load file successfully(%s)! Attribute:%i ; ranged:%i; filesize:%u;",
                    text.c_str(), type, ranged, size);
    } else {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Load file failed(%s)! Error code:%d; ", text.c_str(), code);
    }
    return code;
}

// Type 33: start of a download job.
uint8_t QelHandleStartFiledownloadMsg(VOS_MsgHeader* header) {
    // The message hands over the source chain and the parameter block built by
    // QelCoreStartFileDownload. This handler is their last owner and frees both after the report.
    auto* msg = QelMsgAs<QelStartFiledownloadMsg>(header);
    if (!msg) {
        MissingBody(__FILE_NAME__, __LINE__);
        return QEL_NULL_POINTER;
    }
    const uint32_t jobId = msg->JobId;
    SourceNode* sources = msg->Sources;
    FileDownloadParams* params = msg->Params;

    // Preset to a failure, so the report can't claim success if the start returns without setting
    // a code.
    uint8_t code = QEL_FAILED;
    FileDownloader* job = QelStartFiledownloadNow(jobId, sources, params, &code);
    JobStartResult result{};
    result.Result = code;
    // Attached to the result only when a job exists; otherwise Status stays null. The block is
    // gone when the handler returns, so the pointer in the report is good only for the duration of
    // the report call.
    auto status = std::make_unique<DownloadStatus>();
    if (job) {
        QelFillStartedStatus(job, status.get());
        result.Status = status.get();
    }
    Qel_ReportsStartFiledownloadResult(jobId, &result);

    // Freed after a successful start as well as a failed one. A running job therefore has to hold
    // its own copies of anything it still needs from the chain or the parameters.
    FreeSourFilesOnFileList(&sources);
    if (params) VOS_MemFree(QEL_MODULE_ROUTINE, params);
    return code;
}

// Type 34: stop of a download job.
uint8_t QelHandleStopFiledownloadMsg(VOS_MsgHeader* header) {
    auto* msg = QelMsgAs<QelJobIdMsg>(header);
    if (!msg) {
        MissingBody(__FILE_NAME__, __LINE__);
        return QEL_NULL_POINTER;
    }
    const uint32_t jobId = msg->JobId;
    JobStopResult result{};
    // The same code goes into the report and back to the dispatcher, which drops it. The report is
    // the requester's only way to learn how the stop went.
    result.Result = QelStopFiledownloadNow(jobId);
    Qel_ReportsStopFiledownloadResult(jobId, &result);
    return static_cast<uint8_t>(result.Result);
}

// Type 30: probe of a conversion source.
uint8_t QelHandleGetMediaFileInfoMsg(VOS_MsgHeader* header) {
    auto* msg = QelMsgAs<QelSourceMsg>(header);
    if (!msg) {
        MissingBody(__FILE_NAME__, __LINE__);
        return QEL_NULL_POINTER;
    }
    auto result = std::make_unique<TransLoadResult>();
    std::memcpy(&result->Source, &msg->Source, sizeof(SourceRecord));
    // Works on the handler's copy of the record, and the report below sends that same copy back,
    // with whatever the probe changed in it.
    const uint8_t code = QelProbeTransSource(&result->Source, &result->Info);
    result->Result = code;
    Qel_ReportsFileInfo(result.get());

    const std::string text = TextOf(result->Source.Text, sizeof result->Source.Text);
    if (code == QEL_OK) {
        const uint32_t duration = result->Info.DurationSeconds;
        const uint32_t rate = result->Info.Format.SampleRate;
        const uint32_t channels = result->Info.Format.ChannelMode;
        const int32_t isUrl = result->Info.IsUrl;
        const int32_t seekable = result->Info.Seekable;
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS,
                    "Load file successfully(%s)! Duration:%u s; SampleRate:%u; ChannelMode:%d(0:stereo,1:left,2:right,3:mono); "
                    "IsUrl:%d; IsSeekable:%d",
                    text.c_str(), duration, rate, static_cast<int>(channels), isUrl, seekable);
    } else {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "Load file failed(%s)! Error code:%d; ", text.c_str(), code);
    }
    return code;
}

// Type 31: start of a conversion job.
uint8_t QelHandleStartFiletransMsg(VOS_MsgHeader* header) {
    auto* msg = QelMsgAs<QelStartFiletransMsg>(header);
    if (!msg) {
        MissingBody(__FILE_NAME__, __LINE__);
        return QEL_NULL_POINTER;
    }
    const uint32_t jobId = msg->JobId;
    CodecSetNode* outputs = msg->Outputs;
    SourceNode* sources = msg->Sources;
    auto params = std::make_unique<FileDownloadParams>();
    // The start gets a private copy that lives until this handler returns, so a job must not keep
    // a pointer to it.
    std::memcpy(params.get(), msg->Params, sizeof(FileDownloadParams));

    JobStartResult result{};
    result.Result = QelStartFiletransNow(jobId, outputs, sources, params.get());
    Qel_ReportsStartFiletransResult(&result);
    // Both lists are released whether or not the job started, and only after the report, so they
    // are still whole while the start and the report run.
    FreeCodecSetList(&outputs);
    FreeSourFilesOnFileList(&sources);
    return static_cast<uint8_t>(result.Result);
}

// Type 32: stop of a conversion job.
uint8_t QelHandleStopFiletransMsg(VOS_MsgHeader* header) {
    auto* msg = QelMsgAs<QelJobIdMsg>(header);
    if (!msg) {
        MissingBody(__FILE_NAME__, __LINE__);
        return QEL_NULL_POINTER;
    }
    JobStopResult result{};
    result.Result = QelStopFiletransNow(msg->JobId);
    Qel_ReportsStopFiletransResult(&result);
    return static_cast<uint8_t>(result.Result);
}

// Type 36: the routine start, once.
void QelHandleRoutineStartMsg() {
    if (g_routine.RoutineStarted) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelRoutineHandleSelfMsg): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return;
    }
    // Set before the initialisation and kept if that fails, so a second start message is only
    // logged and can't run the steps twice.
    g_routine.RoutineStarted = true;
    if (QelCoreRoutineInit() == QEL_OK)
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "CORE_ROUTINE---> QelCoreRoutineInitEntrance OK! %s(%u)", __FILE_NAME__,
                    __LINE__);
    else
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "CORE_ROUTINE---> QelCoreRoutineInitEntrance error! %s(%u)",
                    __FILE_NAME__, __LINE__);
}

// Type 37: a call from another thread; only calls that are waiting are run.
void QelHandleRoutineCallMsg(VOS_MsgHeader* header) {
    auto* msg = QelMsgAs<QelRoutineCallMsg>(header);
    if (!msg) {
        MissingBody(__FILE_NAME__, __LINE__);
        return;
    }
    // Only an address to look up at this point. It must not be dereferenced before the map
    // confirms it, since the call behind it may no longer exist.
    const auto* key = static_cast<const RoutineCall*>(msg->Call);
    std::shared_ptr<RoutineCall> call;
    {
        std::lock_guard<std::mutex> lock(g_routine.CallsMutex);
        auto it = g_routine.Calls.find(key);
        if (it == g_routine.Calls.end()) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED,
                        "Unexpected(QelRoutineHandleSelfMsg): Enter default path! %s(%u)", __FILE_NAME__, __LINE__);
            return;
        }
        // Taking the shared_ptr over before the erase keeps the call alive to the end of this
        // handler, even if its caller has timed out and let go of its own reference.
        call = std::move(it->second);
        g_routine.Calls.erase(it);
    }
    // Runs with no lock held, so other threads can go on queueing calls meanwhile. If the function
    // itself uses QelRunOnRoutine, the inner function runs directly, as this is already the
    // message task.
    const int result = call->Fn();
    {
        // Result is stored before Finished is seen, both under the mutex, so a caller that wakes
        // up reads the final value.
        std::lock_guard<std::mutex> lock(call->Mutex);
        call->Result = result;
        call->Finished = true;
    }
    call->Done.notify_all();
}

// The handlers' return codes are dropped here: requesters get their answer through the report
// callbacks, and waiting threads through their RoutineCall.
void QelRoutineHandleSelfMsg(VOS_MsgHeader* header) {
    switch (QelMsgTypeOf(header)) {
        case QelMsg_GetMediaFileInfo: QelHandleGetMediaFileInfoMsg(header); return;
        case QelMsg_StartFiletrans: QelHandleStartFiletransMsg(header); return;
        case QelMsg_StopFiletrans: QelHandleStopFiletransMsg(header); return;
        case QelMsg_StartFiledownload: QelHandleStartFiledownloadMsg(header); return;
        case QelMsg_StopFiledownload: QelHandleStopFiledownloadMsg(header); return;
        case QelMsg_GetDownloadFileInfo: QelHandleGetDownloadFileInfoMsg(header); return;
        case QelMsg_RoutineStart: QelHandleRoutineStartMsg(); return;
        case QelMsg_RoutineCall: QelHandleRoutineCallMsg(header); return;
        default:
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelRoutineHandleSelfMsg): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return;
    }
}

// ---------------------------------------------------------------- task results and progress

}  // namespace

// Chooses by the type stored in the control block, not by the type the engine was started with.
// The caller must have resolved a non-null block.
void QelDispatchTaskResult(const QelTaskResultMsg* msg, CoreCB* cb) {
    switch (cb->AppType) {
        case QEL_APP_AUDIO_RECORDER: Qel_ProcessResultAudRec(msg, cb); return;
        case QEL_APP_FILE_TRANSCODER: Qel_ProcessResultFiletrans(msg, cb); return;
        case QEL_APP_NET_TRANSCODER: Qel_ProcessResultNettrans(msg, cb); return;
        case QEL_APP_FILE_DOWNLOADER: Qel_ProcessResultFiledownload(msg, cb); return;
        default:
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelReportTaskResult): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return;
    }
}

void QelDispatchTaskDynaInfo(const QelTaskDynaInfoMsg* msg, CoreCB* cb) {
    switch (cb->AppType) {
        case QEL_APP_FILE_TRANSCODER: Qel_ProcessDynamicInfoFiletrans(msg, cb); return;
        case QEL_APP_FILE_DOWNLOADER: Qel_ProcessDynamicInfoFiledownload(msg, cb); return;
        // Progress for these two types is dropped on purpose and without a log line; only types
        // outside the list count as unexpected.
        case QEL_APP_AUDIO_RECORDER:
        case QEL_APP_NET_TRANSCODER: return;
        default:
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelReportTaskDynaInfo): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return;
    }
}

namespace {

// The session pointer in the message serves as a search key, and the sending module decides
// whether the decoder's or the encoder's sessions are searched. Late messages are normal, so a
// session that is no longer found leads to a counted warning and nothing else.
void QelReportTaskResult(VOS_MsgHeader* header) {
    const auto* msg = QelMsgAs<QelTaskResultMsg>(header);
    const void* session = msg ? msg->Session : nullptr;
    if (!session) {
        MissingBody(__FILE_NAME__, __LINE__);
        return;
    }
    CoreCB* cb = QelFindCBBySession(static_cast<int>(header->ulSendPid), session);
    // A result of an encoder session that was deleted, even with another session at its address
    // now, finds no control block.
    if (cb && header->ulSendPid == QEL_MODULE_ENC && !QelCoreFindSessionCB(QEL_MODULE_ENC, session, msg->SessionSerial))
        cb = nullptr;
    if (!cb) {
        // Logs misses 1, 101, 201 and so on: the counter is tested before it is raised, and the
        // text prints it plus one. Unlike the progress counter, it is not reset by a message that
        // finds its block.
        if (g_routine.ResultMisses % 100 == 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "Warning(QelReportTaskResult): Can't find invalid pCB out by session handle!  %d times.%s(%u)",
                        static_cast<int>(g_routine.ResultMisses + 1), __FILE_NAME__, __LINE__);
        }
        ++g_routine.ResultMisses;
        return;
    }
    QelDispatchTaskResult(msg, cb);
}

void QelReportTaskDynaInfo(VOS_MsgHeader* header) {
    const auto* msg = QelMsgAs<QelTaskDynaInfoMsg>(header);
    const void* session = msg ? msg->Session : nullptr;
    if (!session) {
        MissingBody(__FILE_NAME__, __LINE__);
        return;
    }
    CoreCB* cb = QelFindCBBySession(static_cast<int>(header->ulSendPid), session);
    // The address alone is not enough for an encoder session, since a new session may have been
    // placed where a deleted one was. The serial number tells the two apart, as it does for
    // results.
    if (cb && header->ulSendPid == QEL_MODULE_ENC && !QelCoreFindSessionCB(QEL_MODULE_ENC, session, msg->SessionSerial))
        cb = nullptr;
    if (!cb) {
        if (g_routine.DynaMisses % 100 == 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING,
                        "Warning(QelReportTaskDynaInfo): Can't find invalid pCB out by session handle!  %s(%u)", __FILE_NAME__,
                        __LINE__);
        }
        ++g_routine.DynaMisses;
        return;
    }
    // A hit starts the count afresh, so the first miss after it is logged at once instead of
    // waiting for the next hundred.
    g_routine.DynaMisses = 0;
    QelDispatchTaskDynaInfo(msg, cb);
}

// Messages of the decoder (9) and encoder (10) tasks.
void QelRoutineHandleCoreMsg(VOS_MsgHeader* header) {
    // Both tasks send the same two message types. Who sent them matters again only in the session
    // lookup, and here for the wording of the log line.
    switch (QelMsgTypeOf(header)) {
        case QelMsg_TaskResult: QelReportTaskResult(header); return;
        case QelMsg_TaskDynaInfo: QelReportTaskDynaInfo(header); return;
        default: break;
    }
    if (header->ulSendPid == QEL_MODULE_DEC)
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelRoutineHandleDecMsg): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
    else
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelRoutineHandleEncMsg): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
}

}  // namespace

// ---------------------------------------------------------------- properties

const StreamReaderApi& QelStreamReader() { return g_routine.Reader; }
int QelAllotMethod() { return g_routine.AllotMethod; }
int QelMp3DecoderIndx() { return g_routine.Mp3DecoderIndx; }
// The reference stays valid for the life of the process. Before QelCoreStart has stored its
// values, it shows an all-zero record.
const CoreStartProp& QelCoreStartProp() { return g_routine.Prop; }

// Any module other than the decoder or encoder, like a null session, yields null, so callers need
// a single null check.
CoreCB* QelFindCBBySession(int module, const void* session) {
    if (!session) return nullptr;
    if (module == QEL_MODULE_DEC) return QelDecFindCBOfSession(session);
    if (module == QEL_MODULE_ENC) return QelEncFindCBOfSession(session);
    return nullptr;
}

void QelSetStopFlag(int value) { g_routine.StopFlag.store(value); }
int QelStopFlag() { return g_routine.StopFlag.load(); }

// The text shows the code in upper-case hexadecimal without a prefix: 185 becomes "Error code:
// B9". Code and text are prepared first and stored together under the lock, so a reader gets a
// matching pair.
void QelSetLastError(uint32_t code) {
    CoreLastErrInfo info{};
    info.Code = code;
    std::snprintf(info.Text, sizeof info.Text, "Error code: %X", code);
    std::lock_guard<std::mutex> lock(g_routine.StatusMutex);
    g_routine.LastErr = info;
}

CoreLastErrInfo QelLastError() {
    std::lock_guard<std::mutex> lock(g_routine.StatusMutex);
    return g_routine.LastErr;
}

CoreAbility QelCoreAbility() {
    std::lock_guard<std::mutex> lock(g_routine.StatusMutex);
    return g_routine.Ability;
}

int QelEngineRunning() { return g_routine.Running.load() ? 1 : 0; }

// ---------------------------------------------------------------- routine task

bool QelOnRoutineTask() {
    // The invalid-task test matters: without it, a thread that the layer doesn't know could pass
    // for the message task while the module has no task either.
    const VOS_TaskId self = VOS_GetCurrentTaskID();
    return self != VOS_INVALID_TASK && self == VOS_GetPidTask(QEL_MODULE_ROUTINE);
}

// Lets any thread run work on the message task and wait for the result, so that it can't overlap
// with the handlers. The returned int may be the function's own result, QEL_OUT_OF_MEMORY,
// QEL_FAILED or timeoutCode, so callers should choose a timeoutCode they can tell apart from real
// results.
int QelRunOnRoutine(std::function<int()> fn, uint32_t timeoutMs, int timeoutCode) {
    // On the message task the function has to run directly: waiting there for a message that only
    // this same task can handle would never end. Before the engine runs, there is no task to wait
    // for.
    if (!QelEngineRunning() || QelOnRoutineTask()) return fn();

    auto call = std::make_shared<RoutineCall>();
    call->Fn = std::move(fn);
    auto* msg = QelNewMsg<QelRoutineCallMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_RoutineCall);
    if (!msg) return QEL_OUT_OF_MEMORY;
    msg->Call = call.get();
    {
        // Entered before the send, because the message task may pick the message up before
        // QelSendMsg returns and would then find no entry and drop the call.
        std::lock_guard<std::mutex> lock(g_routine.CallsMutex);
        g_routine.Calls.emplace(call.get(), call);
    }
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        {
            std::lock_guard<std::mutex> lock(g_routine.CallsMutex);
            // With no message under way nobody else would remove the entry, and the map would hold
            // the call for good.
            g_routine.Calls.erase(call.get());
        }
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }

    std::unique_lock<std::mutex> lock(call->Mutex);
    if (timeoutMs == 0) {
        // A timeout of 0 means waiting without a limit.
        call->Done.wait(lock, [&] { return call->Finished; });
    } else if (!call->Done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return call->Finished; })) {
        // Giving up does not cancel the call: its entry stays in the map and the function may
        // still run later. Anything it captures must therefore be held by value or outlive this
        // wait.
        return timeoutCode;
    }
    return call->Result;
}

// ---------------------------------------------------------------- posting

uint8_t QelCoreGetDownloadFileInfo(const SourceRecord* source) {
    if (!source) return QEL_NULL_POINTER;
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelSourceMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_GetDownloadFileInfo);
    if (!msg) return QEL_OUT_OF_MEMORY;
    std::memcpy(&msg->Source, source, sizeof(SourceRecord));
    // The record is copied as raw bytes, so both text fields get a forced terminator. A text that
    // fills its whole field loses its last character, and the handler can rely on finding an end.
    msg->Source.Text[QEL_TEXT_SIZE - 1] = '\0';
    msg->Source.ListFile[sizeof msg->Source.ListFile - 1] = '\0';
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // QEL_OK only means that the request is queued. Whether the source could be probed comes later
    // through Qel_ReportsDownloadFileInfo.
    return QEL_OK;
}

// Posts the same kind of record as the download probe; only the message type differs and leads it
// to QelHandleGetMediaFileInfoMsg. The result arrives through Qel_ReportsFileInfo.
uint8_t QelCoreGetMediaFileInfo(const SourceRecord* source) {
    if (!source) return QEL_NULL_POINTER;
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelSourceMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_GetMediaFileInfo);
    if (!msg) return QEL_OUT_OF_MEMORY;
    std::memcpy(&msg->Source, source, sizeof(SourceRecord));
    msg->Source.Text[QEL_TEXT_SIZE - 1] = '\0';
    msg->Source.ListFile[sizeof msg->Source.ListFile - 1] = '\0';
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

// The caller keeps its own chain and parameters. A separate chain and block are built for the
// message, since the handler runs later on another task and frees what it receives.
uint8_t QelCoreStartFileDownload(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params) {
    if (!sources || !params) return QEL_NULL_POINTER;
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(QelCoreStartFileDownload): msg used percent: %u. %s(%u)",
                VOS_GetMsgUsedPercent(), __FILE_NAME__, __LINE__);
    auto* msg = QelNewMsg<QelStartFiledownloadMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_StartFiledownload);
    if (!msg) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Key(QelCoreStartFileDownload, id:%u): Free memory size: %u. %s(%u)", jobId,
                    static_cast<uint32_t>(VOS_MemGetFreeSize()), __FILE_NAME__, __LINE__);
        return QEL_OUT_OF_MEMORY;
    }
    SourceNode* chain = nullptr;
    const int copied = AddSourFilesOnFileList(sources, &chain);
    // Allocated only when the chain was built completely, so the one null check below covers both
    // failures. The block belongs to module 8, under which the handler frees it.
    auto* block = copied == QEL_OK
                      ? static_cast<FileDownloadParams*>(VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, sizeof(FileDownloadParams)))
                      : nullptr;
    if (!block) {
        // Also releases a chain that was only partly built. The message was not sent, so it has to
        // be given back here as well.
        FreeSourFilesOnFileList(&chain);
        VOS_FreeMsg(QEL_MODULE_ROUTINE, &msg->Head.Header);
        return QEL_OUT_OF_MEMORY;
    }
    std::memcpy(block, params, sizeof(FileDownloadParams));
    msg->JobId = jobId;
    msg->Sources = chain;
    msg->Params = block;
    // Ownership passes with a successful send: from then on the handler may already have freed the
    // chain and the block, so they must not be touched. After a failed send they are still this
    // function's to free.
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        FreeSourFilesOnFileList(&chain);
        VOS_MemFree(QEL_MODULE_ROUTINE, block);
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

// Does not check whether such a job exists; an unknown id is queued like any other, and the
// outcome is told by the stop report.
uint8_t QelCoreStopFileDownload(uint32_t jobId) {
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelJobIdMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_StopFiledownload);
    if (!msg) return QEL_OUT_OF_MEMORY;
    msg->JobId = jobId;
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR(QelCoreStopFileDownload): Sendmsg failed!  %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

// ---------------------------------------------------------------- module routines

uint32_t QelCoreGroupInit(uint32_t stage) {
    // All registration belongs to stage 0; the other stages have nothing to do and report success.
    // A failed registration returns 1 and skips those after it.
    if (stage != 0) return 0;
    if (VOS_RegisterPid(QEL_MODULE_ROUTINE, QelCoreRoutineInitEntrance, QelCoreRoutineMsgHandler) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "CORE_ROUTINE---> register core_routine pid error! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return 1;
    }
    if (VOS_RegisterPid(QEL_MODULE_LOG, QelCoreLogInitEntrance, QelCoreLogMsgHandler) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "CORE_ROUTINE---> register core_log pid error! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return 1;
    }
    if (VOS_RegisterMsgTaskPrio(3, 8) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "CORE_ROUTINE---> VOS_RegisterMsgTaskPrio error! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return 1;
    }
    return 0;
}

uint32_t QelCoreRoutineInitEntrance(uint32_t stage) {
    if (stage != 0) return 0;
    // The routine start needs the message task, which the layer creates after this phase's
    // routines; a task created now runs once it exists.
    VOS_TaskId task = VOS_INVALID_TASK;
    const uint32_t args[4] = {};
    // Only the creation of the task is checked here. What happens in the start itself shows up
    // later, in the log and in the start-up report.
    if (VOS_CreateTask("QINI", &task, RoutineStartTask, 15, 0x4000, args) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "CORE_ROUTINE---> QelCoreRoutineInitEntrance error! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return 1;
    }
    return 0;
}

void QelCoreRoutineMsgHandler(VOS_MsgHeader* header) {
    // Messages for another node or module are dropped without a log line. Past this check, the
    // sender alone decides which handler gets the message.
    if (!header || header->ulRecvNode != VOS_LocalNodeId || header->ulRecvPid != QEL_MODULE_ROUTINE) return;
    switch (header->ulSendPid) {
        case 1:
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "DEBUG(QelRoutineHandleTimerMsg): enter! %s(%u)", __FILE_NAME__,
                        __LINE__);
            return;
        case QEL_MODULE_ROUTINE: QelRoutineHandleSelfMsg(header); return;
        case QEL_MODULE_DEC:
        case QEL_MODULE_ENC: QelRoutineHandleCoreMsg(header); return;
        default:
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelCoreRoutineMsgHandler): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return;
    }
}

// Runs once, on the message task. The first step that fails ends it, and the steps before it are
// not undone. The start-up report is sent only after the last step, so it doubles as the sign of a
// complete start.
uint8_t QelCoreRoutineInit() {
    RaiseOpenFileLimit();
    if (QelInitRoutineProp() != QEL_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(QelCoreRoutineInit): QelInitRoutineProp failed! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    QelCoreRegCodecTable();
    QelLoadVoiceDetector();
    QelCoreRegContainerTable();
    if (QelCoreDecInit() != QEL_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(QelCoreRoutineInit): QelCoreDecInit failed! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    if (QelCoreEncInit() != QEL_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(QelCoreRoutineInit): QelCoreEncInit failed! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    // Logged as a warning, yet it ends the start like the other failures, and no start-up report
    // is sent.
    if (QelCoreAudPlaybackInit() != QEL_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "Error(QelCoreRoutineInit): QelCoreAudPlaybackInit failed!%s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    if (ReportCallBack notify = g_routine.Notify.load()) {
        // The record lives on this stack frame, so the callback has to copy the log function out
        // before it returns. The call is made on the message task and holds up message handling
        // until it comes back.
        CoreOutputRecord report{};
        report.LogFunction = QelPluginTrace;
        notify(0, &report);
    }
    return QEL_OK;
}

// The decoder and encoder end first because their sessions may still use plug-in code. If either
// fails, the function returns with the plug-ins still loaded, so nothing that is left running
// loses its code.
int QelCoreRoutineEnd() {
    if (QelCoreDecEnd() != QEL_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(QelCoreRoutineEnd): QelCoreDecEnd failed! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return 1;
    }
    if (QelCoreEncEnd() != QEL_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(QelCoreRoutineEnd): QelCoreEncEnd failed! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return 1;
    }
    // Closed only after the two steps that may still log an error.
    QelCoreLogClose();
    QelCoreUnloadPlugins();
    QelUnloadVoiceDetector();
    return 0;
}

int QelCoreStart(int appType, uint32_t clientArg, const CoreStartRecord* record, ReportCallBack notify,
                 const char* versionText) {
    if (!record || !notify || !versionText) return QEL_START_MISSING_ARGUMENT;
    // The quiet transcoder type skips the comparison; every other type needs exactly the engine's
    // version text. These checks come before the start is claimed, so a rejected call does not use
    // up the single start.
    if (appType != QEL_APP_FILE_TRANSCODER_QUIET && std::strcmp(versionText, QEL_VERSION_TEXT) != 0)
        return QEL_START_VERSION_DIFFERS;

    CoreStartProp prop{};
    prop.AppType = appType;
    prop.ClientArg = clientArg;
    prop.RoutineTimers = 12;
    prop.DecSessions = 16;
    prop.EncSessions = 16;
    prop.SsrcRows = 8;
    switch (appType) {
        case QEL_APP_FILE_TRANSCODER:
        case QEL_APP_FILE_DOWNLOADER:
        case QEL_APP_FILE_TRANSCODER_QUIET:
            // Only these three types take a log path from the record. For the other two it stays
            // empty, because prop starts out zeroed.
            CopyText(prop.LogFilePath, sizeof prop.LogFilePath, record->LogFilePath);
            break;
        case QEL_APP_AUDIO_RECORDER:
        case QEL_APP_NET_TRANSCODER:
            break;
        default:
            return QEL_START_UNKNOWN_TYPE;
    }

    // The layer starts once per process.
    if (g_routine.StartClaimed.exchange(true)) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(Qel_StartCore): the engine has already been started. %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }

    g_routine.Prop = prop;
    // Copied as bytes from the field's offset, which demands neither alignment nor a matching
    // type. In return, the record's field must have the same layout as StreamReaderApi.
    std::memcpy(&g_routine.Reader, reinterpret_cast<const uint8_t*>(record) + offsetof(CoreStartRecord, StreamReader),
                sizeof(StreamReaderApi));
    g_routine.Reader.FilterRegGetAuthInfo = nullptr;  // the GUI's own entry; never the engine's
    if (g_routine.Reader.PlaylistRegTrace) g_routine.Reader.PlaylistRegTrace(QelPluginTrace);
    g_routine.AllotMethod = record->AllotMethod;
    g_routine.Mp3DecoderIndx = record->Mp3DecoderIndx;
    // Kept before the layer starts: the start-up report may come at once.
    g_routine.Notify.store(notify);

    // Has to be set before VOS_Start, which runs the start phases; set later, the module would
    // miss its registration.
    VOS_SetGroupInitRoutine(3, QelCoreGroupInit);
    VOS_Start();

    std::unique_lock<std::mutex> lock(g_routine.ReadyMutex);
    // The predicate guards against spurious wake-ups and against a signal that came early. The
    // wait's result is not used: the start value is returned after the time limit as well, and it
    // is the start-up report that tells of a finished initialisation.
    g_routine.ReadyCv.wait_for(lock, kStartPatience, [] { return g_routine.Ready; });
    return QEL_START_STARTED;
}

int QelCoreEnd() {
    // Connections stop and the stream reader lets go of plug-in functions before anything is
    // unloaded.
    const StreamReaderApi& reader = g_routine.Reader;
    // The entries are optional, and before any start the whole table is null, so both are tested.
    if (reader.FilterReset) reader.FilterReset();
    if (reader.FilterRegGetVADInfo) reader.FilterRegGetVADInfo(nullptr);
    // Ending on the message task keeps it from overlapping with a handler that is still at work.
    // After 30 seconds the caller gets 1, the same value as for a failed end, though the shutdown
    // may still go on.
    return QelRunOnRoutine([] { return QelCoreRoutineEnd(); }, 30000, 1);
}
