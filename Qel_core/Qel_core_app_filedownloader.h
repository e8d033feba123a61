// The file downloader (application type 19): the exported calls behind Qel_FileDownload..., the
// job list, and the reports through the GUI's download callbacks.
#pragma once

#include "QelApi.h"

#include <cstdint>

struct CoreCB;
struct FileDownloader;
struct QelTaskResultMsg;
struct QelTaskDynaInfoMsg;

// ---------------------------------------------------------------- caller's thread

// 0 queued; 252 for a zero id or a null pointer; else the codes of QelCoreStartFileDownload.
uint8_t Qel_StartFiledownload(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params);
// 0 queued; 252 for null.
uint8_t Qel_GetDownloadFileInfo(const SourceRecord* source);
// 252 for id 0; else Filter_Reset and the stop is posted.
uint8_t Qel_CancelFiledownload(uint32_t jobId);
// Carried out on the routine task. 252 id 0, 164 no such job, 255 neither running nor paused or
// no sessions, else the encoder session's status code.
uint8_t Qel_PauseFiledownload(uint32_t jobId, int status);
// Filter_Reset, then every job is stopped with discard and deleted on the routine task; 0.
uint8_t Qel_ResetFiledownload();

// The six callbacks; each registration replaces the previous one (null clears it) and gives 0.
uint8_t Qel_SetFiledownloadStatusCallBack(ReportCallBack callback);
uint8_t Qel_SetFiledownloadStartCallBack(ReportCallBack callback);
uint8_t Qel_SetFiledownloadResultCallback(ResultCallBack callback);
uint8_t Qel_SetFiledownloadLoadCallBack(ReportCallBack callback);
uint8_t Qel_SetFiledownloadStopCallBack(ReportCallBack callback);
uint8_t Qel_SetFiledownloadCurrentInfoCallBack(ReportCallBack callback);

// Jobs that exist now.
uint16_t QelFileDownloaderCount();

// ---------------------------------------------------------------- routine task

FileDownloader* QelStartFiledownloadNow(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params,
                                        uint8_t* code);
uint8_t QelStopFiledownloadNow(uint32_t jobId);
uint8_t Qel_ProcessResultFiledownload(const QelTaskResultMsg* msg, CoreCB* cb);
uint8_t Qel_ProcessDynamicInfoFiledownload(const QelTaskDynaInfoMsg* msg, CoreCB* cb);
// The status record of a started job with progress 0.
void QelFillStartedStatus(const FileDownloader* job, DownloadStatus* status);

// Reports. Without a registered callback each writes a log line in place of the message box.
void Qel_ReportsDownloadFileInfo(const DownloadLoadResult* result);
void Qel_ReportsStartFiledownloadResult(uint32_t jobId, const JobStartResult* result);
void Qel_ReportsStopFiledownloadResult(uint32_t jobId, const JobStopResult* result);
// 252 for null; nothing for application type 20.
uint8_t Qel_ReportsCurrentInfo(uint32_t jobId, const CodeInfo* info);
