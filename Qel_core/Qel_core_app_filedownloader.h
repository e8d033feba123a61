// The file downloader (application type 19): the exported calls behind Qel_FileDownload..., the
// job list, the sources of a job, the segment plan of one source and its tasks, the joining of
// segment files, and the reports through the GUI's download callbacks.
#pragma once

#include "CodecApi.h"
#include "QelApi.h"
#include "Qel_core_entry.h"
#include "Qel_core_outname.h"

#include <cstdint>
#include <set>
#include <string>

struct CoreCB;
struct EncSession;
struct QelTaskResultMsg;
struct QelTaskDynaInfoMsg;

constexpr int kMaxSegments = 16;

// Stream download kinds of the current source.
constexpr int32_t DL_KIND_ONE_TASK = 3;    // one task, written into a temporary renamed at the end
constexpr int32_t DL_KIND_BYTE_RANGES = 4; // segments share one temporary, renamed at the end
constexpr int32_t DL_KIND_TIME_PARTS = 5;  // "mms://" time segments, one temporary each

constexpr int32_t SIMPLE_PUMP = 0;
constexpr int32_t MULTI_PUMP = 1;

// The segment plan of the current source (SegmentRecord: Qel_core_entry.h).
struct SegmentPlan {
    int32_t Mode = 0;          // 0 bytes, 2 play time
    uint16_t Count = 0;
    uint64_t Total = 0;        // bytes or seconds
    SegmentRecord* Head = nullptr;
};

// One download job.
struct FileDownloader {
    uint32_t JobId = 0;
    FileDownloadParams Params;
    uint16_t SourceCount = 0;
    uint16_t SourcesDone = 0;
    CoreCB* CB = nullptr;       // taken when the job's first segment task is made
    int32_t State = 0;          // 0 idle, 1 running, 2 paused, 4 failed
    SourceNode* Pending = nullptr;  // the current source first
    SourceNode* Current = nullptr;
    SourceRecord Dest;          // the current output
    SourceNode* Done = nullptr;
    SourceNode* Failed = nullptr;
    DownloadFileInfo Info;      // its AudInfo belongs to the job
    uint16_t TimerInterval = 10;
    uint32_t SegmentsAllowed = 0;
    uint16_t MaxSubTaskNum = 0;
    int32_t Pump = SIMPLE_PUMP;
    SegmentPlan Plan;
    StreamDownloadInfo Download{DL_KIND_ONE_TASK, 0};
    SourceRecord TmpFile;       // the temporary of kinds 3 and 4
    int32_t Stage = 0;          // 3 loading, 2 combining, 0 otherwise
    AsfIndexInfo AsfSlots[kMaxSegments];
    int LastFailure = 0;        // the last failing source's code; the job's result (0: every
                                // source was done or skipped by rule)
    // Playlists expanded for this job: a list is expanded once, so lists naming themselves or
    // each other end, and a job expands at most kMaxPlaylistItems lists.
    std::set<std::string> ExpandedLists;
    FileDownloader* Next = nullptr;
};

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
FileDownloader* FindFiledownloaderById(uint32_t jobId);
FileDownloader* FindFiledownloaderByCB(const CoreCB* cb);

// Reports. Without a registered callback each writes a log line in place of the message box.
void Qel_ReportsDownloadFileInfo(const DownloadLoadResult* result);
void Qel_ReportsStartFiledownloadResult(uint32_t jobId, const JobStartResult* result);
void Qel_ReportsStopFiledownloadResult(uint32_t jobId, const JobStopResult* result);
// 252 for null; nothing for application type 20.
uint8_t Qel_ReportsCurrentInfo(uint32_t jobId, const CodeInfo* info);
// A progress report of the job through the status callback.
int Qel_ReportsDynaInfoOfDownloader(FileDownloader* job, int percent);

// ---------------------------------------------------------------- pieces of one source

uint16_t SpeedToInterval(uint16_t speed);
int BandwidthSegmentLimit(int maxBandwidthIndex, bool hasVideo);
int InitStreamDownloadInfo(FileDownloader* job);
int InitFileSegmentsSettings(FileDownloader* job);
void FreeSegmentPlan(SegmentPlan& plan);
// The single task's time range: start and length in 100-ns units, passed as times.
void SingleTaskTimeRange(const FileDownloadParams& params, const AudInfo* aud, uint64_t* start, uint64_t* length);
int GetDestFileNameOfDownloader(FileDownloader* job, const SourceRecord* extension, SourceRecord* out);
// Joins the segment files of the current source into its final output (kinds 4 and 5).
int ProcessMiddleFiles(FileDownloader* job);
int CopySubtmpToDest(FileDownloader* job, const std::string& segment, const std::string& dest,
                     int index, uint32_t headerSkip, int basePercent);
// Joined Windows Media download: the source's saved header back at the start of the file at
// `path` (container row 3's CTN_WriteHead), the segments' index data merged into slot 0, then
// the header and index refreshed (row 3's CTN_WriteTail). Each row call only when present.
int WriteASFIndexRegionOfMultiTaskDownloader(FileDownloader* job, const std::string& path);
// Slot 0 takes the index data of slots 1..count-1 in order: packet numbers of each segment's
// index records shifted by the packets of the segments before it, packet counts added, the
// longer play duration and the larger packet span per stream kept. Later slots end empty.
void MergeAsfIndexSlots(AsfIndexInfo* slots, int count);
// A RealMedia download's index refresh through container row 4's CTN_WriteTail, when present.
int WriteRMIndexRegionOfOneTaskDownloader(FileDownloader* job);
// Frees the index records every segment slot of the job holds.
void FreeAsfIndexSlots(FileDownloader* job);
