// The exported interface of Qxfilter01: thin C fronts over the engine's modules. Every front
// returns its byte code sign-extended to 32 bits, except start, end, RAND32 and the volumes.
#include "QelExports.h"

#include "Qel_core_app_audrecorder.h"
#include "Qel_core_app_filedownloader.h"
#include "Qel_core_app_filetranscoder.h"
#include "Qel_core_app_nettranscoder.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_routine.h"

#include <cstring>

extern "C" {

// ---------------------------------------------------------------- start, end, general

int Qel_StartCore(int appType, uint32_t clientArg, const CoreStartRecord* record, ReportCallBack notify,
                  const char* versionText) {
    // The arguments go on unchecked, null pointers included, and the answer is returned as the
    // plain int that QelCoreStart gives.
    return QelCoreStart(appType, clientArg, record, notify, versionText);
}

int Qel_EndCore(void) { return QelCoreEnd(); }

// Draws again until the value is not 0. There is no comparison with ids already in use at this
// level.
uint32_t Qel_RAND32(void) {
    // 0 means "no job": never hand it out.
    uint32_t id;
    do {
        id = QelRandom32();
    } while (id == 0);
    return id;
}

int Qel_AdjustInputVolume(void) { return 0; }
int Qel_AdjustOutputVolume(void) { return 0; }

// ---------------------------------------------------------------- log and status

int Qel_SetLogParams(const CoreLogParams* params) {
    // Codes are bytes that come out signed: 0xFE reaches the caller as -2, so results must be
    // compared as signed ints.
    if (!params) return QelExportCode(QEL_NULL_POINTER);
    // Applied first, so the message below is issued with the new settings in place. It is printed
    // whatever the code is, so its presence does not prove that the settings were accepted.
    const uint8_t code = QelCoreSetLogParams(params);
    int32_t active;
    uint8_t level;
    int32_t module;
    // Copying the bytes from each field's offset works even if the caller's record is not aligned
    // for an int32_t.
    std::memcpy(&active, reinterpret_cast<const uint8_t*>(params) + offsetof(CoreLogParams, Active), sizeof active);
    std::memcpy(&level, reinterpret_cast<const uint8_t*>(params) + offsetof(CoreLogParams, Level), sizeof level);
    std::memcpy(&module, reinterpret_cast<const uint8_t*>(params) + offsetof(CoreLogParams, Module), sizeof module);
    // Level is shown as a signed byte and Module as unsigned: a level of 0xFF prints as -1, a
    // module of -1 as 4294967295.
    QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_KEY, "Set log setting. Active:%d; Module: %u; Level: %d; .%s(%u)", active,
                static_cast<uint32_t>(module), static_cast<int>(static_cast<int8_t>(level)), __FILE_NAME__, __LINE__);
    return QelExportCode(code);
}

int Qel_RegLogTraceCallBack(LogTraceCallBack callback) { return QelExportCode(QelCoreRegLogTrace(callback)); }

int Qel_GetLastErrInfo(CoreLastErrInfo* out) {
    if (!out) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_WARNING, "ERROR: The input indicator is NULL!  %s(%u)", __FILE_NAME__, __LINE__);
        return QelExportCode(QEL_NULL_POINTER);
    }
    // Works on a local copy of the last error, so the caller's record is written in one step and
    // later errors do not change it.
    const CoreLastErrInfo info = QelLastError();
    std::memcpy(out, &info, sizeof info);
    return QelExportCode(QEL_OK);
}

int Qel_CoreReadStatus(CoreStatus* status, CoreStatusEx* statusEx) {
    // Both records are required; if either is null, neither is written.
    if (!status || !statusEx) return QelExportCode(QEL_NULL_POINTER);
    // Filled as zeroed locals, so a field that is not set here reaches the caller as 0. The four
    // counts are read one after another without a common lock, so jobs that start or end in
    // between can make them describe slightly different moments.
    CoreStatus s{};
    s.FileTranscoders = QelFileTranscoderCount();
    s.AudioRecorders = QelAudRecorderCount();
    s.NetTranscoders = QelNetTranscoderCount();
    s.FileDownloaders = QelFileDownloaderCount();
    CoreStatusEx ex{};
    const CoreLastErrInfo last = QelLastError();
    // Only LastErr is filled in the extended record; it is copied by offset, again without relying
    // on alignment.
    std::memcpy(reinterpret_cast<uint8_t*>(&ex) + offsetof(CoreStatusEx, LastErr), &last, sizeof last);
    std::memcpy(status, &s, sizeof s);
    std::memcpy(statusEx, &ex, sizeof ex);
    return QelExportCode(QEL_OK);
}

int Qel_CoreReadAblity(CoreAbility* out) {
    if (!out) return QelExportCode(QEL_NULL_POINTER);
    const CoreAbility ability = QelCoreAbility();
    std::memcpy(out, &ability, sizeof ability);
    return QelExportCode(QEL_OK);
}

// ---------------------------------------------------------------- file download

int Qel_FileDownloadGetFileInfo(const SourceRecord* source) { return QelExportCode(Qel_GetDownloadFileInfo(source)); }

// Null sources or params are not caught here; they reach the download module as given, and its
// code is the answer.
int Qel_FileDownloadStart(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params) {
    return QelExportCode(Qel_StartFiledownload(jobId, sources, params));
}

int Qel_FileDownloadCancel(uint32_t jobId) { return QelExportCode(Qel_CancelFiledownload(jobId)); }

// The status value is passed on without being interpreted or range-checked.
int Qel_FileDownloadPause(uint32_t jobId, int status) { return QelExportCode(Qel_PauseFiledownload(jobId, status)); }

// Takes no job id, so it cannot be aimed at a single job; use the cancel call for that.
int Qel_FileDownloadReset(void) { return QelExportCode(Qel_ResetFiledownload()); }

// The unnamed int belongs to the exported signature but is ignored, as in the other registration
// calls that have one. Callers must still pass it.
int Qel_FileDownloadRegStatusCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiledownloadStatusCallBack(callback));
}

int Qel_FileDownloadRegStartCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiledownloadStartCallBack(callback));
}

// Takes a ResultCallBack, a different type from the ReportCallBack of the neighbouring
// registrations, so the two kinds of handler cannot share one function pointer type.
int Qel_FileDownloadRegResultCallback(int, ResultCallBack callback) {
    return QelExportCode(Qel_SetFiledownloadResultCallback(callback));
}

int Qel_FileDownloadRegLoadCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiledownloadLoadCallBack(callback));
}

// The tests' fake engine can be built without this export, so the GUI's binding is also run
// against a library that lacks it.
int Qel_FileDownloadRegStopCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiledownloadStopCallBack(callback));
}

int Qel_FileDownloadRegCurrentInfoCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiledownloadCurrentInfoCallBack(callback));
}

// ---------------------------------------------------------------- file transcoder

int Qel_FileTranscoderGetFileInfo(const SourceRecord* source) { return QelExportCode(Qel_GetMediaFileInfo(source)); }

// Unlike the front above, this one has a record for the answer. Neither pointer is checked before
// the call.
int Qel_FileTranscoderGetFileInfoSync(const SourceRecord* source, StreamTransInfo* out) {
    return QelExportCode(Qel_GetMediaFileInfoSync(source, out));
}

// The set is not const, so the module may write to the caller's record; it must be a writable
// object, not shared constant data.
int Qel_FileTranscoderAddSetting(uint32_t jobId, CodecSet* set, const SourceRecord* input) {
    return QelExportCode(Qel_AddFileTransSetting(jobId, set, input));
}

// Calls the same function as the add front, so a new setting and a changed one are told apart only
// inside Qel_AddFileTransSetting. A change there affects both exports.
int Qel_FileTranscoderChangeSetting(uint32_t jobId, CodecSet* set, const SourceRecord* input) {
    return QelExportCode(Qel_AddFileTransSetting(jobId, set, input));
}

// The setting id goes by address and is not const, so the caller must pass a variable of its own
// that may be altered.
int Qel_FileTranscoderDelSetting(uint32_t jobId, int* settingId) {
    return QelExportCode(Qel_DelFileTransSetting(jobId, settingId));
}

int Qel_FileTranscoderAddSourceFiles(uint32_t jobId, const SourceNode* sources) {
    return QelExportCode(Qel_AddSourcesFiletrans(jobId, sources));
}

// The outputs come before the sources here, while Qel_FileDownloadStart takes its sources directly
// after the job id.
int Qel_FileTranscoderStart(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                            const FileDownloadParams* params) {
    return QelExportCode(Qel_StartFiletrans(jobId, outputs, sources, params));
}

int Qel_FileTranscoderCancel(uint32_t jobId) { return QelExportCode(Qel_CancelFiletrans(jobId)); }

int Qel_FileTranscoderPause(uint32_t jobId, int status) { return QelExportCode(Qel_PauseFiletrans(jobId, status)); }

int Qel_FileTranscoderReset(void) { return QelExportCode(Qel_ResetFiletrans()); }

int Qel_FileTranscoderRegStatCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiletransStatCallBack(callback));
}

int Qel_FileTranscoderRegResultCallback(int, ResultCallBack callback) {
    return QelExportCode(Qel_SetFiletransResultCallback(callback));
}

int Qel_FileTranscoderRegLoadCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiletransLoadCallBack(callback));
}

int Qel_FileTranscoderRegCodeInfoCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiletransCodeInfoCallBack(callback));
}

int Qel_FileTranscoderRegStartCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiletransStartCallBack(callback));
}

int Qel_FileTranscoderRegStopCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetFiletransStopCallBack(callback));
}

// ---------------------------------------------------------------- network transcoder

int Qel_NetTranscoderStart(uint32_t jobId, const ChannelSet* sources, const ChannelSet* dests) {
    // Sources and destinations have the same type, so the compiler does not notice if a caller
    // swaps them.
    return QelExportCode(Qel_StartNettrans(jobId, sources, dests));
}

int Qel_NetTranscoderStop(uint32_t jobId) { return QelExportCode(Qel_StopNettrans(jobId)); }

int Qel_NetTranscoderPause(uint32_t jobId, int status) { return QelExportCode(Qel_PauseNettrans(jobId, status)); }

// Takes the same arguments as the destination front below; only the choice of function decides
// which side the channel joins.
int Qel_NetTranscoderAddSource(uint32_t jobId, const ChannelSet* channel) {
    return QelExportCode(Qel_AddSourceNettrans(jobId, channel));
}

int Qel_NetTranscoderAddDest(uint32_t jobId, const ChannelSet* channel) {
    return QelExportCode(Qel_AddDestNettrans(jobId, channel));
}

// Channel ids go by value, unlike the setting ids of the transcoder and recorder delete calls, so
// nothing can be reported back through them.
int Qel_NetTranscoderDelSource(uint32_t jobId, int channelId) {
    return QelExportCode(Qel_DelSourceNettrans(jobId, channelId));
}

int Qel_NetTranscoderDelDest(uint32_t jobId, int channelId) { return QelExportCode(Qel_DelDestNettrans(jobId, channelId)); }

int Qel_NetTranscoderReset(void) { return QelExportCode(Qel_ResetNettrans()); }

int Qel_NetTranscoderRegStatCallBack(int, ReportCallBack callback) {
    return QelExportCode(Qel_SetNettransStatCallBack(callback));
}

int Qel_NetTranscoderRegResultCallback(int, ResultCallBack callback) {
    return QelExportCode(Qel_SetNettransResultCallback(callback));
}

// ---------------------------------------------------------------- audio recorder

int Qel_AudRecorderAddSetting(uint32_t recorderId, CodecSet* set, const void* dest) {
    // The untyped dest is passed on as it is; the compiler cannot check that it points to what
    // Qel_AddAudRecSetting expects.
    return QelExportCode(Qel_AddAudRecSetting(recorderId, set, dest));
}

int Qel_AudRecorderDelSetting(uint32_t recorderId, int* settingId) {
    return QelExportCode(Qel_DelAudRecSetting(recorderId, settingId));
}

// The argument is untyped as well, so the caller has to match it to the command. The last int is
// ignored.
int Qel_AudRecorderCommand(uint32_t recorderId, int command, void* argument, int) {
    return QelExportCode(Qel_ProcessCommAudRec(recorderId, command, argument));
}

// Has no recorder id, unlike the other recorder operations above; only the flag is passed on.
int Qel_AudRecorderOpenFile(int flag) { return QelExportCode(Qel_OpenFileAudRec(flag)); }

int Qel_AudRecorderRegStatCallBack(int, ReportCallBack callback) { return QelExportCode(Qel_SetAudRecStatCallBack(callback)); }

int Qel_AudRecorderRegResultCallback(int, ResultCallBack callback) {
    return QelExportCode(Qel_SetAudRecResultCallback(callback));
}

// ---------------------------------------------------------------- ASF index records

const IndexRecord* Qel_IndexRecordAt(uint32_t handle) { return IndexRecordAt(handle); }

}  // extern "C"
