// The file transcoder (application types 17 and 20): the exported calls behind
// Qel_FileTranscoder..., the job list, and the reports through the transcoder's callbacks.
#pragma once

#include "QelExports.h"

#include <cstdint>

struct CoreCB;
struct QelTaskResultMsg;
struct QelTaskDynaInfoMsg;

// ---------------------------------------------------------------- caller's thread

uint8_t Qel_GetMediaFileInfo(const SourceRecord* source);
uint8_t Qel_GetMediaFileInfoSync(const SourceRecord* source, StreamTransInfo* out);
// These four are carried out on the routine task.
uint8_t Qel_AddFileTransSetting(uint32_t jobId, CodecSet* set, const SourceRecord* input);
uint8_t Qel_DelFileTransSetting(uint32_t jobId, int* settingId);
uint8_t Qel_AddSourcesFiletrans(uint32_t jobId, const SourceNode* sources);
uint8_t Qel_PauseFiletrans(uint32_t jobId, int status);
uint8_t Qel_StartFiletrans(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                           const FileDownloadParams* params);
uint8_t Qel_CancelFiletrans(uint32_t jobId);
uint8_t Qel_ResetFiletrans();

uint8_t Qel_SetFiletransStatCallBack(ReportCallBack callback);
uint8_t Qel_SetFiletransResultCallback(ResultCallBack callback);
uint8_t Qel_SetFiletransLoadCallBack(ReportCallBack callback);
uint8_t Qel_SetFiletransCodeInfoCallBack(ReportCallBack callback);
uint8_t Qel_SetFiletransStartCallBack(ReportCallBack callback);
uint8_t Qel_SetFiletransStopCallBack(ReportCallBack callback);

uint16_t QelFileTranscoderCount();

// The probe of a conversion source (GetAudioInfoFromFile). 0 or a code (185 not supported).
uint8_t QelProbeTransSource(SourceRecord* source, StreamTransInfo* info);

// Posts QelMsg_StartFiletrans with copies of the lists and the job block: 0, 251, 255.
uint8_t QelCoreStartFileTrans(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                              const FileDownloadParams* params);
// Posts QelMsg_StopFiletrans: 0, 251, 255.
uint8_t QelCoreStopFileTrans(uint32_t jobId);

// ---------------------------------------------------------------- routine task

uint8_t QelStartFiletransNow(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                             const FileDownloadParams* params);
uint8_t QelStopFiletransNow(uint32_t jobId);
uint8_t Qel_ProcessResultFiletrans(const QelTaskResultMsg* msg, CoreCB* cb);
uint8_t Qel_ProcessDynamicInfoFiletrans(const QelTaskDynaInfoMsg* msg, CoreCB* cb);

// Reports: each calls its callback with 1 and the record; without one it writes a log line.
uint8_t Qel_ReportsFileInfo(const TransLoadResult* result);
uint8_t Qel_ReportsCodeInfo(const CodeInfo* info);
uint8_t Qel_ReportsStartFiletransResult(const JobStartResult* result);
uint8_t Qel_ReportsStopFiletransResult(const JobStopResult* result);
