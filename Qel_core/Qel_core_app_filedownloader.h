// The file downloader (application type 19): download jobs, their sources, the segment plan of
// one source, its tasks, and the joining of segment files.
#pragma once

#include <cstdint>
#include <string>

#include "CodecApi.h"
#include "QelApi.h"
#include "Qel_core_outname.h"

struct EncSession;
struct CoreCB;

constexpr int kMaxSegments = 16;

// Stream download kinds of the current source.
constexpr int32_t DL_KIND_ONE_TASK = 3;    // one task writes the final output directly
constexpr int32_t DL_KIND_BYTE_RANGES = 4; // segments share one temporary, renamed at the end
constexpr int32_t DL_KIND_TIME_PARTS = 5;  // "mms://" time segments, one temporary each

constexpr int32_t SIMPLE_PUMP = 0;
constexpr int32_t MULTI_PUMP = 1;

// One segment of the plan. The HTTP entry reads Index, Start, Length, DivisionFlag and SkipMs.
#pragma pack(push, 1)
struct SegmentRecord {
    uint16_t Index;
    int32_t Finished;
    SourceRecord TmpFile;      // time segments only
    uint64_t Start;            // bytes (mode 0) or 100-ns units (mode 2)
    uint64_t Length;           // 0: to the end
    int32_t DivisionFlag;
    int32_t SkipMs;
    EncSession* Session;
    SegmentRecord* Next;
};
#pragma pack(pop)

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
    CoreCB* CB = nullptr;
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
    SourceRecord TmpFile;       // the shared temporary of kind 4
    int32_t Stage = 0;          // 3 loading, 2 combining, 0 otherwise
    AsfIndexInfo AsfSlots[kMaxSegments];
    int FirstFailure = 0;       // the first failing source's code; the job's result
    FileDownloader* Next = nullptr;
};

// ---- on the caller's thread
int Qel_StartFiledownload(uint32_t jobId, const SourceNode* sources, const FileDownloadParams* params);
int Qel_GetDownloadFileInfo(const SourceRecord* source);
int Qel_CancelFiledownload(uint32_t jobId);
int Qel_PauseFiledownload(uint32_t jobId, int status);
int Qel_ResetFiledownload();
void QelSetDownloadCallbacks(ReportCallBack status, ReportCallBack start, ResultCallBack result,
                             ReportCallBack load, ReportCallBack stop, ReportCallBack currentInfo);

struct DownloadCallbacks {
    ReportCallBack Status = nullptr;
    ReportCallBack Start = nullptr;
    ResultCallBack Result = nullptr;
    ReportCallBack Load = nullptr;
    ReportCallBack Stop = nullptr;
    ReportCallBack CurrentInfo = nullptr;
};
DownloadCallbacks& QelDownloadCallbacks();

// The engine's stop flag: set by cancel and reset, cleared by probe and start.
void QelSetStopFlag(int value);
int QelStopFlag();

// ---- on the engine's message task
FileDownloader* QelStartFiledownloadNow(uint32_t jobId, const SourceNode* sources,
                                        const FileDownloadParams* params, int* code);
int QelStopFiledownloadNow(uint32_t jobId);
int Qel_ReportsCurrentInfo(int jobId, CodeInfo* info);
int Qel_ReportsDynaInfoOfDownloader(FileDownloader* job, int percent);
FileDownloader* FindFiledownloaderById(uint32_t jobId);
FileDownloader* FindFiledownloaderByCB(const CoreCB* cb);
uint16_t CountFiledownloaders();
const CoreLastErrInfo& QelDownloaderLastError();

// Task results and progress (QelMsg types 0 and 4) as the routine module hands them on.
struct TaskResult {
    uint8_t Result;
    uint32_t Detail;
    EncSession* Session;
    std::string Path;
};
int Qel_ProcessResultFiledownload(const TaskResult& result, CoreCB* cb);
int Qel_ProcessDynamicInfoFiledownload(uint16_t percent, EncSession* session, CoreCB* cb);

// ---- pieces of one source, also used by tests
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
