// The file downloader (application type 19): exported calls, job list and reports.
//
// Jobs are created by QelStartFiledownloadNow; until the downloader's source handling and
// segment tasks are in place, a start is answered with 255 through the start callback and no
// job is ever made, so every call that looks for a job finds none.
#include "Qel_core_app_filedownloader.h"

#include "Qel_core_enc.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_routine.h"

#include <atomic>
#include <cstring>
#include <string>

// One download job (module-8 memory), in the list of all jobs.
struct FileDownloader {
    uint32_t JobId;
    int32_t State;          // 0 idle, 1 running, 2 paused, 4 failed
    CoreCB* CB;             // taken when the job's first segment task is made
    FileDownloader* Next;
};

namespace {

struct DownloaderCallbacks {
    std::atomic<ReportCallBack> Status{nullptr};
    std::atomic<ReportCallBack> Start{nullptr};
    std::atomic<ResultCallBack> Result{nullptr};
    std::atomic<ReportCallBack> Load{nullptr};
    std::atomic<ReportCallBack> Stop{nullptr};
    std::atomic<ReportCallBack> CurrentInfo{nullptr};
};

DownloaderCallbacks g_callbacks;

// The job list; used on the routine task only.
FileDownloader* g_jobs = nullptr;
std::atomic<uint16_t> g_jobCount{0};

void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

void LogFailure(int code, const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)", code, description, file,
                line);
}

// The message box of a missing callback: the engine has no window, so it is a log line.
void ReportMissingCallback(const char* text) { QelMessageBox(QEL_MB_ICONERROR, "%s", text); }

FileDownloader* FindFiledownloaderById(uint32_t jobId) {
    for (FileDownloader* job = g_jobs; job; job = job->Next) {
        if (job->JobId == jobId) return job;
    }
    return nullptr;
}

FileDownloader* FindFiledownloaderByCB(const CoreCB* cb) {
    for (FileDownloader* job = g_jobs; job; job = job->Next) {
        if (job->CB == cb) return job;
    }
    return nullptr;
}

uint8_t PauseNow(uint32_t jobId, int status) {
    FileDownloader* job = FindFiledownloaderById(jobId);
    if (!job) {
        LogFailure(QelExportCode(QEL_NO_SUCH_DOWNLOADER), "(Qel_PauseFiledownload): Filedownloader does't exist!", __FILE_NAME__,
                   __LINE__);
        return QEL_NO_SUCH_DOWNLOADER;
    }
    if (job->State != 1 && job->State != 2) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_PauseFiledownload): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    if (!job->CB || !job->CB->EncSession) return QEL_FAILED;
    const uint8_t code = QEL_SetEncSessionStatus(static_cast<EncSession*>(job->CB->EncSession), static_cast<uint32_t>(status));
    if (code != QEL_OK) {
        LogFailure(code, "Qel_PauseFiledownload: QEL_SetEncSessionStatus failed.", __FILE_NAME__, __LINE__);
        return code;
    }
    job->State = status == 1 ? 1 : 2;
    return QEL_OK;
}

}  // namespace

// ---------------------------------------------------------------- caller's thread

uint8_t Qel_StartFiledownload(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params) {
    if (jobId == 0 || !sources || !params) {
        LogInvalid("(Qel_StartFiledownload): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(0);
    return QelCoreStartFileDownload(jobId, sources, params);
}

uint8_t Qel_GetDownloadFileInfo(const SourceRecord* source) {
    if (!source) {
        LogInvalid("(Qel_GetDownloadFileInfo): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(0);
    return QelCoreGetDownloadFileInfo(source);
}

uint8_t Qel_CancelFiledownload(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_CancelFiledownload): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    QelSetStopFlag(1);
    if (Filter_ResetFn reset = QelStreamReader().FilterReset) reset();
    return QelCoreStopFileDownload(jobId);
}

uint8_t Qel_PauseFiledownload(uint32_t jobId, int status) {
    if (jobId == 0) {
        LogInvalid("(Qel_PauseFiledownload): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, status] { return static_cast<int>(PauseNow(jobId, status)); }));
}

uint8_t Qel_ResetFiledownload() {
    QelSetStopFlag(1);
    if (Filter_ResetFn reset = QelStreamReader().FilterReset) reset();
    return static_cast<uint8_t>(QelRunOnRoutine([] {
        // Every job is stopped with discard and deleted here, on the routine task.
        while (g_jobs) {
            const uint32_t jobId = g_jobs->JobId;
            QelStopFiledownloadNow(jobId);
            if (g_jobs && g_jobs->JobId == jobId) break;  // a job that cannot be deleted stays
        }
        return static_cast<int>(QEL_OK);
    }));
}

uint8_t Qel_SetFiledownloadStatusCallBack(ReportCallBack callback) {
    g_callbacks.Status.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiledownloadStartCallBack(ReportCallBack callback) {
    g_callbacks.Start.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiledownloadResultCallback(ResultCallBack callback) {
    g_callbacks.Result.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiledownloadLoadCallBack(ReportCallBack callback) {
    g_callbacks.Load.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiledownloadStopCallBack(ReportCallBack callback) {
    g_callbacks.Stop.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetFiledownloadCurrentInfoCallBack(ReportCallBack callback) {
    g_callbacks.CurrentInfo.store(callback);
    return QEL_OK;
}

uint16_t QelFileDownloaderCount() { return g_jobCount.load(); }

// ---------------------------------------------------------------- routine task

FileDownloader* QelStartFiledownloadNow(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params,
                                        uint8_t* code) {
    if (!code) return nullptr;
    if (jobId == 0 || !sources || !params) {
        LogInvalid("(QelStartFiledownloadNow): invalid input params!", __FILE_NAME__, __LINE__);
        *code = QEL_INVALID_PARAMS;
        return nullptr;
    }
    if (FindFiledownloaderById(jobId)) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelStartFiledownloadNow): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        *code = QEL_FAILED;
        return nullptr;
    }
    // The job's source handling and segment tasks (CreateOneFiledownloader, StartFileDownloader)
    // are not built yet: every start fails here.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Error(QelStartFiledownloadNow): StartFileDownloader failed. %s(%u)",
                __FILE_NAME__, __LINE__);
    *code = QEL_FAILED;
    return nullptr;
}

uint8_t QelStopFiledownloadNow(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(QelStopFiledownloadNow): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    FileDownloader* job = FindFiledownloaderById(jobId);
    if (!job) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "(QelStopFiledownloadNow): filedownloader does't exist! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_OK;
    }
    if (job->State < 0 || job->State > 2) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(QelStopFiledownloadNow): Enter default path! %s(%u)",
                    __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    // Stopping with discard and deleting the job come with the job handling.
    return QEL_FAILED;
}

uint8_t Qel_ProcessResultFiledownload(const QelTaskResultMsg* msg, CoreCB* cb) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "Debug(Qel_ProcessResultFiledownload): enter.%s(%u)", __FILE_NAME__, __LINE__);
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    if (!FindFiledownloaderByCB(cb)) {
        const std::string path(msg->Path, strnlen(msg->Path, sizeof msg->Path));
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_DEBUG, "(Qel_ProcessResultFiledownload): file downloader(%s) does't exist!",
                    path.c_str());
        return QEL_NO_SUCH_DOWNLOADER;
    }
    return QEL_FAILED;
}

uint8_t Qel_ProcessDynamicInfoFiledownload(const QelTaskDynaInfoMsg* msg, CoreCB* cb) {
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    if (!FindFiledownloaderByCB(cb)) {
        LogFailure(QelExportCode(QEL_NO_SUCH_DOWNLOADER), "(Qel_ProcessDynamicInfoFiledownload): Filedownloader does't exist!",
                   __FILE_NAME__, __LINE__);
        return QEL_NO_SUCH_DOWNLOADER;
    }
    return QEL_FAILED;
}

void QelFillStartedStatus(const FileDownloader* job, DownloadStatus* status) {
    std::memset(status, 0, sizeof *status);
    if (!job) return;
}

// ---------------------------------------------------------------- reports

void Qel_ReportsDownloadFileInfo(const DownloadLoadResult* result) {
    if (ReportCallBack load = g_callbacks.Load.load())
        load(1, result);
    else
        ReportMissingCallback("The return pointer(FileDownloadLoadCallback) is NULL! \r\n");
}

void Qel_ReportsStartFiledownloadResult(uint32_t jobId, const JobStartResult* result) {
    if (ReportCallBack start = g_callbacks.Start.load())
        start(static_cast<int>(jobId), result);
    else
        ReportMissingCallback("Error!!! Can't load dll correctly! \r\n");
}

void Qel_ReportsStopFiledownloadResult(uint32_t jobId, const JobStopResult* result) {
    if (ReportCallBack stop = g_callbacks.Stop.load())
        stop(static_cast<int>(jobId), result);
    else
        ReportMissingCallback("Error!!! Can't load dll correctly! \r\n");
}

uint8_t Qel_ReportsCurrentInfo(uint32_t jobId, const CodeInfo* info) {
    if (QelCoreStartProp().AppType == QEL_APP_FILE_TRANSCODER_QUIET) return QEL_OK;
    if (!info) return QEL_INVALID_PARAMS;
    if (ReportCallBack current = g_callbacks.CurrentInfo.load())
        current(static_cast<int>(jobId), info);
    else
        ReportMissingCallback("Error!!! Can't load dll correctly! \r\n");
    return QEL_OK;
}
