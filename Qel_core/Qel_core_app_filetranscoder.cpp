// The file transcoder (application types 17 and 20): exported calls, job list and reports.
//
// A conversion job is made by QelStartFiletransNow; until its passes and sub-tasks are in place
// every start is answered with 255 through the start callback and no job is ever made, so the
// calls that look for a job answer 186.
#include "Qel_core_app_filetranscoder.h"

#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_plugin.h"
#include "Qel_core_probe.h"
#include "Qel_core_routine.h"

#include <atomic>
#include <cstring>

namespace {

struct TranscoderCallbacks {
    std::atomic<ReportCallBack> Status{nullptr};
    std::atomic<ResultCallBack> Result{nullptr};
    std::atomic<ReportCallBack> Load{nullptr};
    std::atomic<ReportCallBack> CodeInfo{nullptr};
    std::atomic<ReportCallBack> Start{nullptr};
    std::atomic<ReportCallBack> Stop{nullptr};
};

TranscoderCallbacks g_callbacks;

// One conversion job (module-8 memory), in the list of all jobs; used on the routine task only.
struct FileTranscoder {
    uint32_t JobId;
    int32_t State;          // 0 idle, 1 running, 2 paused, 4 failed
    CoreCB* CB;
    FileTranscoder* Next;
};

FileTranscoder* g_jobs = nullptr;
std::atomic<uint16_t> g_jobCount{0};

void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

void LogFailure(int code, const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", code, description, file,
                line);
}

void ReportMissingCallback(const char* text) { QelMessageBox(QEL_MB_ICONERROR, "%s", text); }

FileTranscoder* FindFiletranscoderById(uint32_t jobId) {
    for (FileTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->JobId == jobId) return job;
    }
    return nullptr;
}

FileTranscoder* FindFiletranscoderByCB(const CoreCB* cb) {
    for (FileTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->CB == cb) return job;
    }
    return nullptr;
}

uint8_t NoJob(const char* description, const char* file, unsigned line) {
    LogFailure(QelExportCode(QEL_NO_SUCH_TRANSCODER), description, file, line);
    return QEL_NO_SUCH_TRANSCODER;
}

// Aborts the Windows Media and RealMedia readers of the codec plug-ins and every connection.
void ResetReaders() {
    for (int row : {4, 5}) {
        if (Codec_ResetFn reset = CodecTable.Rows[row].Reset) reset(nullptr, nullptr, 0);
    }
    if (Filter_ResetFn reset = QelStreamReader().FilterReset) reset();
}

}  // namespace

// ---------------------------------------------------------------- caller's thread

uint8_t Qel_GetMediaFileInfo(const SourceRecord* source) {
    if (!source) {
        LogInvalid("(Qel_GetMediaFileInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(0);
    return QelCoreGetMediaFileInfo(source);
}

uint8_t Qel_GetMediaFileInfoSync(const SourceRecord* source, StreamTransInfo* out) {
    if (!source || !out) {
        LogInvalid("(Qel_GetMediaFileInfoSync): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(0);
    SourceRecord copy;
    std::memcpy(&copy, source, sizeof copy);
    copy.Text[QEL_TEXT_SIZE - 1] = '\0';
    copy.ListFile[sizeof copy.ListFile - 1] = '\0';
    return GetAudioInfoFromFile(&copy, out);
}

uint8_t Qel_AddFileTransSetting(uint32_t jobId, CodecSet* set, const SourceRecord* input) {
    if (jobId == 0 || !set || !input) {
        LogInvalid("(Qel_AddFileTransSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId] {
        if (!FindFiletranscoderById(jobId))
            return static_cast<int>(NoJob("(Qel_AddFileTransSetting): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        // Adding an output to a running job needs its sessions.
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_DelFileTransSetting(uint32_t jobId, int* settingId) {
    if (jobId == 0 || !settingId) {
        LogInvalid("(Qel_DelFileTransSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId] {
        if (!FindFiletranscoderById(jobId))
            return static_cast<int>(NoJob("(Qel_DelFileTransSetting): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_AddSourcesFiletrans(uint32_t jobId, const SourceNode* sources) {
    if (jobId == 0 || !sources) {
        LogInvalid("(Qel_AddSourcesFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId] {
        if (!FindFiletranscoderById(jobId))
            return static_cast<int>(NoJob("(Qel_AddSourcesFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_PauseFiletrans(uint32_t jobId, int status) {
    if (jobId == 0) {
        LogInvalid("(Qel_PauseFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, status] {
        FileTranscoder* job = FindFiletranscoderById(jobId);
        if (!job) return static_cast<int>(NoJob("(Qel_PauseFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__));
        if (status != 1 && status != 2) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_PauseFiletrans): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return static_cast<int>(QEL_FAILED);
        }
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_StartFiletrans(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                           const FileDownloadParams* params) {
    if (jobId == 0 || !outputs || !sources || !params) {
        LogInvalid("(Qel_StartFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(0);
    return QelCoreStartFileTrans(jobId, outputs, sources, params);
}

uint8_t Qel_CancelFiletrans(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_CancelFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(1);
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ALWAYS, "User has clicked Stop button.");
    ResetReaders();
    return QelCoreStopFileTrans(jobId);
}

uint8_t Qel_ResetFiletrans() {
    QelSetStopFlag(1);
    ResetReaders();
    return static_cast<uint8_t>(QelRunOnRoutine([] {
        while (g_jobs) {
            const uint32_t jobId = g_jobs->JobId;
            QelStopFiletransNow(jobId);
            if (g_jobs && g_jobs->JobId == jobId) break;
        }
        return static_cast<int>(QEL_OK);
    }));
}

uint8_t Qel_SetFiletransStatCallBack(ReportCallBack callback) {
    g_callbacks.Status.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransResultCallback(ResultCallBack callback) {
    g_callbacks.Result.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransLoadCallBack(ReportCallBack callback) {
    g_callbacks.Load.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransCodeInfoCallBack(ReportCallBack callback) {
    g_callbacks.CodeInfo.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransStartCallBack(ReportCallBack callback) {
    g_callbacks.Start.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiletransStopCallBack(ReportCallBack callback) {
    g_callbacks.Stop.store(callback);
    return QEL_OK;
}

uint16_t QelFileTranscoderCount() { return g_jobCount.load(); }

uint8_t QelCoreStartFileTrans(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                              const FileDownloadParams* params) {
    if (!outputs || !sources || !params) return QEL_NULL_POINTER;
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelStartFiletransMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_StartFiletrans);
    if (!msg) return QEL_OUT_OF_MEMORY;
    CodecSetNode* outputCopy = nullptr;
    SourceNode* sourceCopy = nullptr;
    if (UpdateCodeSetsOnList(&outputCopy, outputs) != QEL_OK || AddSourFilesOnFileList(sources, &sourceCopy) != QEL_OK) {
        FreeCodecSetList(&outputCopy);
        FreeSourFilesOnFileList(&sourceCopy);
        VOS_FreeMsg(QEL_MODULE_ROUTINE, &msg->Head.Header);
        return QEL_OUT_OF_MEMORY;
    }
    msg->JobId = jobId;
    msg->Outputs = outputCopy;
    msg->Sources = sourceCopy;
    std::memcpy(msg->Params, params, sizeof(FileDownloadParams));
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        FreeCodecSetList(&outputCopy);
        FreeSourFilesOnFileList(&sourceCopy);
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

uint8_t QelCoreStopFileTrans(uint32_t jobId) {
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelJobIdMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_ROUTINE, QelMsg_StopFiletrans);
    if (!msg) return QEL_OUT_OF_MEMORY;
    msg->JobId = jobId;
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR(QelCoreStopFileTrans): Sendmsg failed!  %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

// ---------------------------------------------------------------- routine task

uint8_t QelStartFiletransNow(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                             const FileDownloadParams* params) {
    if (jobId == 0 || !outputs || !sources || !params) {
        LogInvalid("(Qel_StartFiletrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (FindFiletranscoderById(jobId)) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_StartFiletrans): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // Creating the job and starting its first source (CreateOneFiletranscoder,
    // StartFiletranscoder_Plus) are not built yet: every start fails here.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error(Qel_StartFiletrans): StartFiletranscoder failed. %s(%u)", __FILE_NAME__,
                __LINE__);
    return QEL_FAILED;
}

uint8_t QelStopFiletransNow(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_CancelFiletrans_Plus): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    FileTranscoder* job = FindFiletranscoderById(jobId);
    if (!job) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "(QelStopFiletransNow): Filetranscoder does't exist! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_OK;
    }
    if (job->State < 0 || job->State > 2) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_CancelFiletrans_Plus): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_FAILED;
}

uint8_t Qel_ProcessResultFiletrans(const QelTaskResultMsg* msg, CoreCB* cb) {
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    if (!FindFiletranscoderByCB(cb))
        return NoJob("(Qel_ProcessResultFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__);
    return QEL_FAILED;
}

uint8_t Qel_ProcessDynamicInfoFiletrans(const QelTaskDynaInfoMsg* msg, CoreCB* cb) {
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    if (!FindFiletranscoderByCB(cb))
        return NoJob("(Qel_ProcessResultFiletrans): Filetranscoder does't exist!", __FILE_NAME__, __LINE__);
    return QEL_FAILED;
}

// ---------------------------------------------------------------- reports

uint8_t Qel_ReportsFileInfo(const TransLoadResult* result) {
    if (!result) {
        LogInvalid("(Qel_ReportsFileInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack load = g_callbacks.Load.load())
        load(1, result);
    else
        ReportMissingCallback("The return pointer(FileTransLoadCallback) is NULL! \r\n");
    return QEL_OK;
}

uint8_t Qel_ReportsCodeInfo(const CodeInfo* info) {
    if (QelCoreStartProp().AppType == QEL_APP_FILE_TRANSCODER_QUIET) return QEL_OK;
    if (!info) {
        LogInvalid("(Qel_ReportsCodeInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack codeInfo = g_callbacks.CodeInfo.load())
        codeInfo(1, info);
    else
        ReportMissingCallback("The return pointer(FileTransCodecInfoCallback) is NULL! \r\n");
    return QEL_OK;
}

uint8_t Qel_ReportsStartFiletransResult(const JobStartResult* result) {
    if (!result) {
        LogInvalid("(Qel_ReportsStartFiletransResult): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack start = g_callbacks.Start.load())
        start(1, result);
    else
        ReportMissingCallback("The return pointer(FileTransStartCallback) is NULL! \r\n");
    return QEL_OK;
}

uint8_t Qel_ReportsStopFiletransResult(const JobStopResult* result) {
    if (!result) {
        LogInvalid("(Qel_ReportsStopFiletransResult): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    if (ReportCallBack stop = g_callbacks.Stop.load())
        stop(1, result);
    else
        ReportMissingCallback("The return pointer(FileTransStopCallback) is NULL! \r\n");
    return QEL_OK;
}
