/* The exported interface of the engine library Qxfilter01: every entry point with its signature
 * and the records of the transcoder and audio families that only these entry points use.
 *
 * The GUI binds the entry points by name; the engine defines them with C linkage. Each
 * `Qel_...Fn` type is the pointer type a caller binds. Results that are engine codes are the
 * byte code sign-extended to 32 bits (252 arrives as -4); `Qel_StartCore`, `Qel_EndCore`,
 * `Qel_RAND32` and the two volume entries return plain numbers.
 *
 * Records are packed; records with pointer fields grow by 4 bytes per pointer against the 32-bit
 * layout (each says so).
 */
#ifndef CORVASSO_QEL_EXPORTS_H
#define CORVASSO_QEL_EXPORTS_H

#include <stddef.h>
#include <stdint.h>

#include "CodecApi.h"
#include "QelApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* CodecSetNode, one output of a conversion: CodecApi.h. */

/* One channel of the network transcoder: 8358 bytes (8342 with 32-bit pointers). */
typedef struct ChannelSet {
    CodecSet Set;                  /*    0 its setting id names an encoder entity */
    int32_t ChannelId;             /* 8330 (8318) nonzero */
    uint8_t Address[16];           /* 8334 (8322) IPv4 socket address */
    struct ChannelSet* Next;       /* 8350 (8338) */
} ChannelSet;

CORVASSO_STATIC_ASSERT(sizeof(ChannelSet) == 8342 + 4 * CODEC_PTR_GROWTH, "ChannelSet");
CORVASSO_STATIC_ASSERT(offsetof(ChannelSet, ChannelId) == 8318 + 3 * CODEC_PTR_GROWTH, "ChannelSet.ChannelId");

/* Record of the transcoder's load callback: 19677 bytes (19665 with 32-bit pointers). */
typedef struct TransLoadResult {
    int32_t Result;                /*    0 0 success, else an engine code */
    SourceRecord Source;           /*    4 */
    StreamTransInfo Info;          /* 8976 */
} TransLoadResult;

CORVASSO_STATIC_ASSERT(sizeof(TransLoadResult) == 19665 + 3 * CODEC_PTR_GROWTH, "TransLoadResult");
CORVASSO_STATIC_ASSERT(offsetof(TransLoadResult, Info) == 8976, "TransLoadResult.Info");

/* Record of the transcoder's status callback: 19423 bytes (19411 with 32-bit pointers). */
typedef struct TransStatus {
    int32_t OutputMode;            /*     0 */
    uint16_t SourceCount;          /*     4 */
    uint16_t SourcesDone;          /*     6 */
    uint8_t Reserved8[2];          /*     8 */
    char SourceText[8705];         /*    10 the current source, cut to 8704 characters */
    uint16_t Percent;              /*  8715 */
    StreamTransInfo Info;          /*  8717 */
    uint8_t Reserved19406;         /* 19418 (19406) */
    int32_t Stage;                 /* 19419 (19407) */
} TransStatus;

CORVASSO_STATIC_ASSERT(sizeof(TransStatus) == 19411 + 3 * CODEC_PTR_GROWTH, "TransStatus");
CORVASSO_STATIC_ASSERT(offsetof(TransStatus, Percent) == 8715, "TransStatus.Percent");
CORVASSO_STATIC_ASSERT(offsetof(TransStatus, Info) == 8717, "TransStatus.Info");
CORVASSO_STATIC_ASSERT(offsetof(TransStatus, Stage) == 19407 + 3 * CODEC_PTR_GROWTH, "TransStatus.Stage");

#pragma pack(pop)

/* ------------------------------------------------------------------ start, end, general */

int Qel_StartCore(int appType, uint32_t clientArg, const CoreStartRecord* record, ReportCallBack notify,
                  const char* versionText);
int Qel_EndCore(void);
uint32_t Qel_RAND32(void);
int Qel_AdjustInputVolume(void);
int Qel_AdjustOutputVolume(void);

typedef int (*Qel_StartCoreFn)(int, uint32_t, const CoreStartRecord*, ReportCallBack, const char*);
typedef int (*Qel_EndCoreFn)(void);
typedef uint32_t (*Qel_RAND32Fn)(void);
typedef int (*Qel_AdjustVolumeFn)(void);

/* ------------------------------------------------------------------ log and status */

int Qel_SetLogParams(const CoreLogParams* params);
int Qel_RegLogTraceCallBack(LogTraceCallBack callback);
int Qel_GetLastErrInfo(CoreLastErrInfo* out);
int Qel_CoreReadStatus(CoreStatus* status, CoreStatusEx* statusEx);
int Qel_CoreReadAblity(CoreAbility* out);

typedef int (*Qel_SetLogParamsFn)(const CoreLogParams*);
typedef int (*Qel_RegLogTraceCallBackFn)(LogTraceCallBack);
typedef int (*Qel_GetLastErrInfoFn)(CoreLastErrInfo*);
typedef int (*Qel_CoreReadStatusFn)(CoreStatus*, CoreStatusEx*);
typedef int (*Qel_CoreReadAblityFn)(CoreAbility*);

/* ------------------------------------------------------------------ file download */

int Qel_FileDownloadGetFileInfo(const SourceRecord* source);
int Qel_FileDownloadStart(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params);
int Qel_FileDownloadCancel(uint32_t jobId);
int Qel_FileDownloadPause(uint32_t jobId, int status);
int Qel_FileDownloadReset(void);
/* The first argument of every registration is ignored. */
int Qel_FileDownloadRegStatusCallBack(int ignored, ReportCallBack callback);
int Qel_FileDownloadRegStartCallBack(int ignored, ReportCallBack callback);
int Qel_FileDownloadRegResultCallback(int ignored, ResultCallBack callback);
int Qel_FileDownloadRegLoadCallBack(int ignored, ReportCallBack callback);
int Qel_FileDownloadRegStopCallBack(int ignored, ReportCallBack callback);
int Qel_FileDownloadRegCurrentInfoCallBack(int ignored, ReportCallBack callback);

typedef int (*Qel_FileDownloadGetFileInfoFn)(const SourceRecord*);
typedef int (*Qel_FileDownloadStartFn)(uint32_t, const SourceNode*, const FileDownloadParams*);
typedef int (*Qel_FileDownloadCancelFn)(uint32_t);
typedef int (*Qel_FileDownloadPauseFn)(uint32_t, int);
typedef int (*Qel_FileDownloadResetFn)(void);
typedef int (*Qel_RegReportCallBackFn)(int, ReportCallBack);
typedef int (*Qel_RegResultCallbackFn)(int, ResultCallBack);

/* ------------------------------------------------------------------ file transcoder */

int Qel_FileTranscoderGetFileInfo(const SourceRecord* source);
int Qel_FileTranscoderGetFileInfoSync(const SourceRecord* source, StreamTransInfo* out);
int Qel_FileTranscoderAddSetting(uint32_t jobId, CodecSet* set, const SourceRecord* input);
int Qel_FileTranscoderChangeSetting(uint32_t jobId, CodecSet* set, const SourceRecord* input);
int Qel_FileTranscoderDelSetting(uint32_t jobId, int* settingId);
int Qel_FileTranscoderAddSourceFiles(uint32_t jobId, const SourceNode* sources);
int Qel_FileTranscoderStart(uint32_t jobId, const CodecSetNode* outputs, const SourceNode* sources,
                            const FileDownloadParams* params);
int Qel_FileTranscoderCancel(uint32_t jobId);
int Qel_FileTranscoderPause(uint32_t jobId, int status);
int Qel_FileTranscoderReset(void);
int Qel_FileTranscoderRegStatCallBack(int ignored, ReportCallBack callback);
int Qel_FileTranscoderRegResultCallback(int ignored, ResultCallBack callback);
int Qel_FileTranscoderRegLoadCallBack(int ignored, ReportCallBack callback);
int Qel_FileTranscoderRegCodeInfoCallBack(int ignored, ReportCallBack callback);
int Qel_FileTranscoderRegStartCallBack(int ignored, ReportCallBack callback);
int Qel_FileTranscoderRegStopCallBack(int ignored, ReportCallBack callback);

typedef int (*Qel_FileTranscoderGetFileInfoFn)(const SourceRecord*);
typedef int (*Qel_FileTranscoderGetFileInfoSyncFn)(const SourceRecord*, StreamTransInfo*);
typedef int (*Qel_FileTranscoderSettingFn)(uint32_t, CodecSet*, const SourceRecord*);
typedef int (*Qel_FileTranscoderDelSettingFn)(uint32_t, int*);
typedef int (*Qel_FileTranscoderAddSourceFilesFn)(uint32_t, const SourceNode*);
typedef int (*Qel_FileTranscoderStartFn)(uint32_t, const CodecSetNode*, const SourceNode*, const FileDownloadParams*);
typedef int (*Qel_FileTranscoderCancelFn)(uint32_t);
typedef int (*Qel_FileTranscoderPauseFn)(uint32_t, int);
typedef int (*Qel_FileTranscoderResetFn)(void);

/* ------------------------------------------------------------------ network transcoder */

int Qel_NetTranscoderStart(uint32_t jobId, const ChannelSet* sources, const ChannelSet* dests);
int Qel_NetTranscoderStop(uint32_t jobId);
int Qel_NetTranscoderPause(uint32_t jobId, int status);
int Qel_NetTranscoderAddSource(uint32_t jobId, const ChannelSet* channel);
int Qel_NetTranscoderAddDest(uint32_t jobId, const ChannelSet* channel);
int Qel_NetTranscoderDelSource(uint32_t jobId, int channelId);
int Qel_NetTranscoderDelDest(uint32_t jobId, int channelId);
int Qel_NetTranscoderReset(void);
int Qel_NetTranscoderRegStatCallBack(int ignored, ReportCallBack callback);
int Qel_NetTranscoderRegResultCallback(int ignored, ResultCallBack callback);

typedef int (*Qel_NetTranscoderStartFn)(uint32_t, const ChannelSet*, const ChannelSet*);
typedef int (*Qel_NetTranscoderJobFn)(uint32_t);
typedef int (*Qel_NetTranscoderPauseFn)(uint32_t, int);
typedef int (*Qel_NetTranscoderAddChannelFn)(uint32_t, const ChannelSet*);
typedef int (*Qel_NetTranscoderDelChannelFn)(uint32_t, int);
typedef int (*Qel_NetTranscoderResetFn)(void);

/* ------------------------------------------------------------------ audio recorder */

int Qel_AudRecorderAddSetting(uint32_t recorderId, CodecSet* set, const void* dest);
int Qel_AudRecorderDelSetting(uint32_t recorderId, int* settingId);
/* `argument` is a setting record for the play, record and loop commands and a session status
 * (1 run, other pause) for command 2. */
int Qel_AudRecorderCommand(uint32_t recorderId, int command, void* argument, int ignored);
int Qel_AudRecorderOpenFile(int flag);
int Qel_AudRecorderRegStatCallBack(int ignored, ReportCallBack callback);
int Qel_AudRecorderRegResultCallback(int ignored, ResultCallBack callback);

typedef int (*Qel_AudRecorderAddSettingFn)(uint32_t, CodecSet*, const void*);
typedef int (*Qel_AudRecorderDelSettingFn)(uint32_t, int*);
typedef int (*Qel_AudRecorderCommandFn)(uint32_t, int, void*, int);
typedef int (*Qel_AudRecorderOpenFileFn)(int);

/* ------------------------------------------------------------------ ASF index records */

/* The index record a 32-bit handle names (AsfStreamIndex.ListHead, IndexRecord.Next), or null
 * for 0 and for a handle that names none. The Windows Media plug-in follows the engine's index
 * lists through it when it refreshes a downloaded file's index. */
const IndexRecord* Qel_IndexRecordAt(uint32_t handle);

typedef const IndexRecord* (*Qel_IndexRecordAtFn)(uint32_t);

#ifdef __cplusplus
}
#endif

#endif /* CORVASSO_QEL_EXPORTS_H */
