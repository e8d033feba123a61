// The audio recorder (application type 16). Every call runs on the routine task.
//
// Recorders, their commands and their states come with the recorder's own handling; until then
// no recorder is ever made, so the setting calls answer 166, and a command answers its argument
// checks and otherwise 255.
#include "Qel_core_app_audrecorder.h"

#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "Qel_core_routine.h"

#include <atomic>

namespace {

struct AudRecorder {
    uint32_t Id;
    int32_t State;
    CoreCB* CB;
    AudRecorder* Next;
};

AudRecorder* g_recorders = nullptr;  // routine task only
std::atomic<uint16_t> g_recorderCount{0};
std::atomic<ReportCallBack> g_statusCallback{nullptr};
std::atomic<ResultCallBack> g_resultCallback{nullptr};

void LogInvalid(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error description: %s. %s(%u)", description, file, line);
}

AudRecorder* FindAudRecorderById(uint32_t id) {
    for (AudRecorder* r = g_recorders; r; r = r->Next) {
        if (r->Id == id) return r;
    }
    return nullptr;
}

AudRecorder* FindAudRecorderByCB(const CoreCB* cb) {
    for (AudRecorder* r = g_recorders; r; r = r->Next) {
        if (r->CB == cb) return r;
    }
    return nullptr;
}

uint8_t NoRecorder(const char* description, const char* file, unsigned line) {
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "Error code: %d; Error description: %s. %s(%u)",
                QelExportCode(QEL_NO_SUCH_RECORDER), description, file, line);
    return QEL_NO_SUCH_RECORDER;
}

uint8_t CommandNow(int command, void* argument) {
    switch (command) {
        case 1:
        case 3:
        case 4:
        case 9:
        case 10:
            // Play, record and loop need their setting record.
            if (!argument) return QEL_INVALID_PARAMS;
            return QEL_FAILED;
        case 11:
            // Stop-all on an empty list.
            return QEL_OK;
        case 0:
        case 2:
        case 5:
        case 6:
        case 7:
        case 8:
            return QEL_FAILED;
        default:
            QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_UNEXPECTED, "Unexpected(Qel_ProcessCommAudRec): Enter default path! %s(%u)",
                        __FILE_NAME__, __LINE__);
            return QEL_FAILED;
    }
}

}  // namespace

uint8_t Qel_AddAudRecSetting(uint32_t recorderId, CodecSet* set, const void* dest) {
    if (recorderId == 0 || !set || !dest) {
        LogInvalid("(Qel_AddAudRecSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([recorderId] {
        if (!FindAudRecorderById(recorderId))
            return static_cast<int>(NoRecorder("(Qel_AddAudRecSetting): audio recorder does't exist!", __FILE_NAME__, __LINE__));
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_DelAudRecSetting(uint32_t recorderId, int* settingId) {
    if (recorderId == 0 || !settingId) {
        LogInvalid("(Qel_DelAudRecSetting): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([recorderId] {
        if (!FindAudRecorderById(recorderId))
            return static_cast<int>(NoRecorder("(Qel_DelAudRecSetting): audio recorder does't exist!", __FILE_NAME__, __LINE__));
        return static_cast<int>(QEL_FAILED);
    }));
}

uint8_t Qel_ProcessCommAudRec(uint32_t recorderId, int command, void* argument) {
    if (recorderId == 0) {
        LogInvalid("(Qel_ProcessCommAudRec): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    return static_cast<uint8_t>(QelRunOnRoutine([command, argument] { return static_cast<int>(CommandNow(command, argument)); }));
}

uint8_t Qel_OpenFileAudRec(int flag) {
    if (flag == 0) {
        LogInvalid("(Qel_OpenFileAudRec): invalid input params!", __FILE_NAME__, __LINE__);
        return QEL_INVALID_PARAMS;
    }
    // The play setting that this call prepares is refused for every device kind.
    return QEL_FAILED;
}

uint8_t Qel_SetAudRecStatCallBack(ReportCallBack callback) {
    g_statusCallback.store(callback);
    return QEL_OK;
}

uint8_t Qel_SetAudRecResultCallback(ResultCallBack callback) {
    g_resultCallback.store(callback);
    return QEL_OK;
}

uint16_t QelAudRecorderCount() { return g_recorderCount.load(); }

void Qel_ProcessResultAudRec(const QelTaskResultMsg* msg, CoreCB* cb) {
    if (!msg || !cb || !FindAudRecorderByCB(cb)) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "Warning(Qel_ProcessResultAudRec): error in FindAudRecorderByCB! %s(%u)",
                    __FILE_NAME__, __LINE__);
    }
}
