// The network transcoder (application type 18).
//
// A job is made by its first start; until its channels' graph can be built, every start fails
// with 255 and no job is made, so the calls that look for a job answer 176. Every call that
// touches the job list runs on the routine task.
#include "Qel_core_app_nettranscoder.h"

#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_routine.h"

#include <atomic>

namespace {

struct NetTranscoder {
    uint32_t JobId;
    int32_t State;          // 0 idle, 1 running, 2 paused, 4 failed
    CoreCB* CB;
    NetTranscoder* Next;
};

NetTranscoder* g_jobs = nullptr;  // routine task only
std::atomic<uint16_t> g_jobCount{0};
std::atomic<ReportCallBack> g_statusCallback{nullptr};
std::atomic<ResultCallBack> g_resultCallback{nullptr};

void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

NetTranscoder* FindNettranscoderById(uint32_t jobId) {
    for (NetTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->JobId == jobId) return job;
    }
    return nullptr;
}

NetTranscoder* FindNettranscoderByCB(const CoreCB* cb) {
    for (NetTranscoder* job = g_jobs; job; job = job->Next) {
        if (job->CB == cb) return job;
    }
    return nullptr;
}

uint8_t NoJob(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)",
                QelExportCode(QEL_NO_SUCH_NET_TRANSCODER), description, file, line);
    return QEL_NO_SUCH_NET_TRANSCODER;
}

// Runs a job operation on the routine task: 176 when the job does not exist, else `op`.
template <typename Op>
uint8_t WithJob(uint32_t jobId, const char* noJobText, Op op) {
    return static_cast<uint8_t>(QelRunOnRoutine([jobId, noJobText, op] {
        NetTranscoder* job = FindNettranscoderById(jobId);
        if (!job) return static_cast<int>(NoJob(noJobText, __FILE_NAME__, __LINE__));
        return static_cast<int>(op(job));
    }));
}

}  // namespace

uint8_t Qel_StartNettrans(uint32_t jobId, const ChannelSet* sources, const ChannelSet* dests) {
    if (jobId == 0 || !sources || !dests) {
        LogInvalid("(Qel_StartNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([jobId] {
        if (NetTranscoder* job = FindNettranscoderById(jobId); job && job->State != 0) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_StartNettrans): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return static_cast<int>(QEL_FAILED);
        }
        // The job's channels need the media graph's UDP entries and network exits; the start
        // (CreateOneNettranscoder, StartNettranscoder) is not built yet.
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)",
                    QelExportCode(QEL_FAILED), "Qel_StartNettrans: StartNettranscoder failed.", __FILE_NAME__, __LINE__);
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_StopNettrans(uint32_t jobId) {
    if (jobId == 0) {
        LogInvalid("(Qel_StopNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_StopNettrans): nettranscoder does't exist!", [](NetTranscoder* job) {
        if (job->State != 1 && job->State != 2) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_StopNettrans): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
        }
        return QEL_FAILED;
    });
}

uint8_t Qel_PauseNettrans(uint32_t jobId, int status) {
    if (jobId == 0) {
        LogInvalid("(Qel_PauseNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_PauseNettrans): nettranscoder does't exist!", [status](NetTranscoder*) {
        if (status != 1 && status != 2) {
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_PauseFiletrans): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
        }
        return QEL_FAILED;
    });
}

uint8_t Qel_AddSourceNettrans(uint32_t jobId, const ChannelSet* channel) {
    if (jobId == 0 || !channel) {
        LogInvalid("(Qel_AddSourceNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_AddSourceNettrans): nettranscoder does't exist!", [](NetTranscoder*) { return QEL_FAILED; });
}

uint8_t Qel_DelSourceNettrans(uint32_t jobId, int channelId) {
    if (jobId == 0 || channelId == 0) {
        LogInvalid("(Qel_DelSourceNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_DelSourceNettrans): nettranscoder does't exist!", [](NetTranscoder*) { return QEL_FAILED; });
}

uint8_t Qel_AddDestNettrans(uint32_t jobId, const ChannelSet* channel) {
    if (jobId == 0 || !channel) {
        LogInvalid("(Qel_AddDestNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_AddDestNettrans): nettranscoder does't exist!", [](NetTranscoder*) { return QEL_FAILED; });
}

uint8_t Qel_DelDestNettrans(uint32_t jobId, int channelId) {
    if (jobId == 0 || channelId == 0) {
        LogInvalid("(Qel_DelDestNettrans): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return WithJob(jobId, "(Qel_DelDestNettrans): nettranscoder does't exist!", [](NetTranscoder*) { return QEL_OK; });
}

uint8_t Qel_ResetNettrans() {
    return static_cast<uint8_t>(QelRunOnRoutine([] {
        // Every job is stopped and deleted here (StopNettranscoder, DeleteOneNettranscoder), on
        // the routine task; no job exists before the start is built.
        return static_cast<int>(QEL_OK);
    }));
}

uint8_t Qel_SetNettransStatCallBack(ReportCallBack callback) {
    g_statusCallback.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetNettransResultCallback(ResultCallBack callback) {
    g_resultCallback.store(callback);
    return QEL_OK;
}

uint16_t QelNetTranscoderCount() { return g_jobCount.load(); }

uint8_t Qel_ProcessResultNettrans(const QelTaskResultMsg* msg, CoreCB* cb) {
    if (!msg || !cb) return QEL_INVALID_PARAMS;
    if (!FindNettranscoderByCB(cb))
        return NoJob("(Qel_ProcessResultNettrans): nettranscoder does't exist!", __FILE_NAME__, __LINE__);
    return QEL_FAILED;
}
