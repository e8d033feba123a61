/* The boundary between the GUI program and the engine library Qxfilter01: the records of the
 * engine's exports and callbacks, the callback types and the engine's result codes.
 *
 * Every record is packed (no padding), little-endian; offsets are bytes from the record's
 * start. Records without pointers keep their sizes exactly. A record with pointer fields grows
 * by 4 bytes per pointer against the 32-bit layout (64-bit pointers); such records say so, and
 * the fields behind a pointer move by the same amount. Texts are zero-terminated UTF-8.
 * Fields of a packed record are read and written by value (memcpy or plain assignment), never
 * through a pointer or reference to the field.
 */
#ifndef CORVASSO_QEL_API_H
#define CORVASSO_QEL_API_H

#include <stddef.h>
#include <stdint.h>

#include "MediaRecords.h"
#include "StreamReader.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* ------------------------------------------------------------------ callbacks */

/* id: 1 for the download load callback and the transcoder's load, start and stop callbacks,
 * otherwise the job id. The result is ignored. */
typedef int (*ReportCallBack)(int id, const void* record);
/* code: 0 when every source of the job is done, else the engine code of the failing step. */
typedef int (*ResultCallBack)(int jobId, int code);
/* Each log line that passes the log filters. */
typedef void (*LogTraceCallBack)(const char* line);
/* The engine's log function: enters one line as a routine-module line of that level. */
typedef void (*QelLogFunction)(int level, const char* text);

/* ------------------------------------------------------------------ start */

/* The argument of Qel_StartCore. 1140 bytes (1096 with 32-bit pointers: the stream-reader table
 * holds eleven pointers). */
typedef struct CoreStartRecord {
    char LogFilePath[260];        /*    0 full path of the log file */
    uint8_t Reserved260[784];     /*  260 not read by the engine; zero */
    StreamReaderApi StreamReader; /* 1044 the engine keeps its own copy */
    int32_t AllotMethod;          /* 1132 0: source-list nodes from the layer's partitions; else runtime heap */
    int32_t Mp3DecoderIndx;       /* 1136 1: codec 30 as the MP3 reader when loaded; else codec 2 */
} CoreStartRecord;

CORVASSO_STATIC_ASSERT(sizeof(CoreStartRecord) == 1096 + 11 * (sizeof(void*) - 4), "CoreStartRecord");
CORVASSO_STATIC_ASSERT(offsetof(CoreStartRecord, StreamReader) == 1044, "CoreStartRecord.StreamReader");
CORVASSO_STATIC_ASSERT(offsetof(CoreStartRecord, AllotMethod) == 1044 + 11 * sizeof(void*), "CoreStartRecord.AllotMethod");
CORVASSO_STATIC_ASSERT(offsetof(CoreStartRecord, Mp3DecoderIndx) == 1048 + 11 * sizeof(void*), "CoreStartRecord.Mp3DecoderIndx");

/* The engine's start-up report: 540 bytes (536 with a 32-bit pointer). */
typedef struct CoreOutputRecord {
    uint8_t Reserved0[532];
    QelLogFunction LogFunction;   /*  532 */
} CoreOutputRecord;

CORVASSO_STATIC_ASSERT(sizeof(CoreOutputRecord) == 532 + sizeof(void*), "CoreOutputRecord");
CORVASSO_STATIC_ASSERT(offsetof(CoreOutputRecord, LogFunction) == 532, "CoreOutputRecord.LogFunction");

/* ------------------------------------------------------------------ sources */

#define QEL_TEXT_SIZE 8704

/* One source, 8972 bytes. */
typedef struct SourceRecord {
    int32_t TextLength;           /*    0 length of Text */
    char Text[QEL_TEXT_SIZE];     /*    4 URL or local path */
    int32_t StreamType;           /* 8708 a StreamType value */
    char ListFile[260];           /* 8712 the local playlist the source was read from, else empty */
} SourceRecord;

CORVASSO_STATIC_ASSERT(sizeof(SourceRecord) == 8972, "SourceRecord");
CORVASSO_STATIC_ASSERT(offsetof(SourceRecord, Text) == 4, "SourceRecord.Text");
CORVASSO_STATIC_ASSERT(offsetof(SourceRecord, StreamType) == 8708, "SourceRecord.StreamType");
CORVASSO_STATIC_ASSERT(offsetof(SourceRecord, ListFile) == 8712, "SourceRecord.ListFile");

/* A source in a chain: 8980 bytes (8976 with a 32-bit pointer). */
typedef struct SourceNode {
    SourceRecord Source;          /*    0 */
    struct SourceNode* Next;      /* 8972 null ends the chain */
} SourceNode;

CORVASSO_STATIC_ASSERT(sizeof(SourceNode) == 8972 + sizeof(void*), "SourceNode");
CORVASSO_STATIC_ASSERT(offsetof(SourceNode, Next) == 8972, "SourceNode.Next");

/* ------------------------------------------------------------------ the download job */

/* Division methods of ExitSetting.DivideFileMethod. */
#define QEL_DIVIDE_NONE 0
#define QEL_DIVIDE_BY_SIZE 1      /* megabytes */
#define QEL_DIVIDE_BY_DURATION 2  /* seconds */
#define QEL_DIVIDE_BY_SILENCE 3   /* seconds (16-bit) */
#define QEL_DIVIDE_BY_TITLE 6
#define QEL_DIVIDE_SEGMENTED 7    /* the one shared exit of a byte-range segmented download */

/* Settings of the output file exit, 8980 bytes. */
typedef struct ExitSetting {
    int32_t DivideFileMethod;     /*    0 */
    SourceRecord Dest;            /*    4 the exit replaces it by its own destination record */
    uint32_t DivideUnitNum;       /* 8976 threshold of methods 1 to 3 */
} ExitSetting;

CORVASSO_STATIC_ASSERT(sizeof(ExitSetting) == 8980, "ExitSetting");
CORVASSO_STATIC_ASSERT(offsetof(ExitSetting, Dest) == 4, "ExitSetting.Dest");
CORVASSO_STATIC_ASSERT(offsetof(ExitSetting, DivideUnitNum) == 8976, "ExitSetting.DivideUnitNum");

/* The job block of Qel_FileDownloadStart and Qel_FileTranscoderStart, 35962 bytes. */
typedef struct FileDownloadParams {
    int32_t OutputMode;           /*     0 0: DestPath whole; 1: OutputFolder plus a file name */
    int16_t NameGiven;            /*     4 mode 1: 1 = take the file name from FileName */
    int32_t DestPathLength;       /*     6 mode 0: length of DestPath; mode 1: SameFolderAsSource */
    union {
        char DestPath[QEL_TEXT_SIZE]; /* 10 mode 0: folder, separator and file name */
        struct {
            int32_t FolderLength;     /* 10 mode 1: length of OutputFolder */
            char OutputFolder[QEL_TEXT_SIZE]; /* 14 mode 1: output folder */
        } Mode1;
    } Dest;
    uint8_t Reserved8718[264];    /*  8718 */
    int32_t KeepSubFolders;       /*  8982 */
    uint8_t Reserved8986[4];      /*  8986 */
    char BaseFolder[QEL_TEXT_SIZE]; /* 8990 the folder the sources were taken from */
    uint8_t Reserved17694[264];   /* 17694 */
    int32_t FileNameLength;       /* 17958 */
    char FileName[QEL_TEXT_SIZE]; /* 17962 mode 1 with NameGiven 1: output file name */
    uint8_t Reserved26666[276];   /* 26666 (26938: copy-tags flag of the transcoder) */
    uint16_t Speed;               /* 26942 0..100 */
    uint8_t Reserved26944[4];     /* 26944 */
    uint32_t SegmentsAllowed;     /* 26948 nonzero permits segment tasks */
    uint16_t MaxSubTaskNum;       /* 26952 */
    int32_t SkipDestIfExist;      /* 26954 */
    ExitSetting Exit;             /* 26958 */
    int32_t KeepTemporary;        /* 35938 */
    uint8_t Reserved35942[4];     /* 35942 (middle-file flag of the transcoder) */
    int32_t MaxBandwidthIndex;    /* 35946 0..10 */
    uint8_t Reserved35950[4];     /* 35950 */
    int32_t StartSeconds;         /* 35954 single-task downloads: start in seconds, 0 = beginning */
    int32_t LengthSeconds;        /* 35958 single-task downloads: length in seconds, 0 = to the end */
} FileDownloadParams;

CORVASSO_STATIC_ASSERT(sizeof(FileDownloadParams) == 35962, "FileDownloadParams");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, NameGiven) == 4, "NameGiven");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, DestPathLength) == 6, "DestPathLength");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, Dest.DestPath) == 10, "DestPath");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, Dest.Mode1.FolderLength) == 10, "FolderLength");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, Dest.Mode1.OutputFolder) == 14, "OutputFolder");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, KeepSubFolders) == 8982, "KeepSubFolders");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, BaseFolder) == 8990, "BaseFolder");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, FileNameLength) == 17958, "FileNameLength");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, FileName) == 17962, "FileName");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, Speed) == 26942, "Speed");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, SegmentsAllowed) == 26948, "SegmentsAllowed");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, MaxSubTaskNum) == 26952, "MaxSubTaskNum");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, SkipDestIfExist) == 26954, "SkipDestIfExist");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, Exit) == 26958, "Exit");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, KeepTemporary) == 35938, "KeepTemporary");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, MaxBandwidthIndex) == 35946, "MaxBandwidthIndex");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, StartSeconds) == 35954, "StartSeconds");
CORVASSO_STATIC_ASSERT(offsetof(FileDownloadParams, LengthSeconds) == 35958, "LengthSeconds");

/* ------------------------------------------------------------------ reports */

struct AudInfo;

/* The probe result of one download source: 16003 bytes (15999 with a 32-bit pointer). */
typedef struct DownloadFileInfo {
    int32_t StreamType;           /*     0 */
    int32_t Ranged;               /*     4 1: byte ranges or time positions served (segments possible) */
    uint32_t FileSize;            /*     8 bytes of the whole source, 0 unknown */
    uint32_t BytesDone;           /*    12 status reports: bytes written so far */
    char StreamTitle[2343];       /*    16 current stream title of an ICY stream */
    int32_t IcyStream;            /*  2359 nonzero for an ICY stream */
    uint8_t ReaderInfo[STREAM_READER_INFO_SIZE]; /* 2363 bytes 4..13623 of the open record */
    struct AudInfo* AudInfo;      /* 15983 the engine's AudInfo of the source; engine-internal */
    uint32_t SecondsDone;         /* 15991 (15987 with a 32-bit pointer) */
    uint64_t FileSize64;          /* 15995 bytes of the whole source, 0 unknown; `FileSize`
                                             holds the same when it fits in 32 bits, else 0 */
} DownloadFileInfo;

#define QEL_PTR_GROWTH (sizeof(void*) - 4)
CORVASSO_STATIC_ASSERT(sizeof(DownloadFileInfo) == 15999 + QEL_PTR_GROWTH, "DownloadFileInfo");
CORVASSO_STATIC_ASSERT(offsetof(DownloadFileInfo, StreamTitle) == 16, "DownloadFileInfo.StreamTitle");
CORVASSO_STATIC_ASSERT(offsetof(DownloadFileInfo, IcyStream) == 2359, "DownloadFileInfo.IcyStream");
CORVASSO_STATIC_ASSERT(offsetof(DownloadFileInfo, ReaderInfo) == 2363, "DownloadFileInfo.ReaderInfo");
CORVASSO_STATIC_ASSERT(offsetof(DownloadFileInfo, AudInfo) == 15983, "DownloadFileInfo.AudInfo");
CORVASSO_STATIC_ASSERT(offsetof(DownloadFileInfo, SecondsDone) == 15987 + QEL_PTR_GROWTH, "DownloadFileInfo.SecondsDone");
CORVASSO_STATIC_ASSERT(offsetof(DownloadFileInfo, FileSize64) == 15991 + QEL_PTR_GROWTH, "DownloadFileInfo.FileSize64");

/* Record of the load callback: 24979 bytes (24975 with 32-bit pointers). */
typedef struct DownloadLoadResult {
    int32_t Result;               /*    0 0 success, else an engine code */
    SourceRecord Source;          /*    4 as probed */
    DownloadFileInfo Info;        /* 8976 */
} DownloadLoadResult;

CORVASSO_STATIC_ASSERT(sizeof(DownloadLoadResult) == 24975 + QEL_PTR_GROWTH, "DownloadLoadResult");
CORVASSO_STATIC_ASSERT(offsetof(DownloadLoadResult, Info) == 8976, "DownloadLoadResult.Info");

/* Record of the download status callback: 33429 bytes (33425 with 32-bit pointers). */
typedef struct DownloadStatus {
    int32_t OutputMode;           /*     0 */
    uint16_t SourceCount;         /*     4 */
    uint16_t SourcesDone;         /*     6 done, skipped or failed */
    uint8_t Reserved8[2];         /*     8 */
    char SourceText[8705];        /*    10 the current source, cut to 8704 characters */
    char DestFile[8705];          /*  8715 the current output file */
    uint16_t Percent;             /* 17420 0..100 */
    DownloadFileInfo Info;        /* 17422 */
    int32_t Stage;                /* 33421 (32-bit layout) 3 loading the next source, 2 combining, 0 otherwise */
} DownloadStatus;

CORVASSO_STATIC_ASSERT(sizeof(DownloadStatus) == 33425 + QEL_PTR_GROWTH, "DownloadStatus");
CORVASSO_STATIC_ASSERT(offsetof(DownloadStatus, SourceText) == 10, "DownloadStatus.SourceText");
CORVASSO_STATIC_ASSERT(offsetof(DownloadStatus, DestFile) == 8715, "DownloadStatus.DestFile");
CORVASSO_STATIC_ASSERT(offsetof(DownloadStatus, Percent) == 17420, "DownloadStatus.Percent");
CORVASSO_STATIC_ASSERT(offsetof(DownloadStatus, Info) == 17422, "DownloadStatus.Info");
CORVASSO_STATIC_ASSERT(offsetof(DownloadStatus, Stage) == 33421 + QEL_PTR_GROWTH, "DownloadStatus.Stage");

/* Record of the start callbacks: 272 bytes (268 with a 32-bit pointer). */
typedef struct JobStartResult {
    int32_t Result;               /*   0 */
    uint8_t Reserved4[260];       /*   4 zero */
    const DownloadStatus* Status; /* 264 the started job (downloads), null when the start failed */
} JobStartResult;

CORVASSO_STATIC_ASSERT(sizeof(JobStartResult) == 268 + QEL_PTR_GROWTH, "JobStartResult");
CORVASSO_STATIC_ASSERT(offsetof(JobStartResult, Status) == 264, "JobStartResult.Status");

/* Record of the stop callbacks, 264 bytes. */
typedef struct JobStopResult {
    int32_t Result;               /*   0 */
    uint8_t Reserved4[260];       /*   4 zero */
} JobStopResult;

CORVASSO_STATIC_ASSERT(sizeof(JobStopResult) == 264, "JobStopResult");

/* Record of the current-information callback and of codec reports, 9244 bytes. */
typedef struct CodeInfo {
    int32_t Kind;                 /*    0 1 an engine report, 0 a codec report */
    int32_t Code;                 /*    4 0 */
    char Text[260];               /*    8 */
    SourceRecord Source;          /*  268 the source concerned (its text at 272) */
    int32_t State;                /* 9240 3 loading and connecting reports, 0 others */
} CodeInfo;

CORVASSO_STATIC_ASSERT(sizeof(CodeInfo) == 9244, "CodeInfo");
CORVASSO_STATIC_ASSERT(offsetof(CodeInfo, Text) == 8, "CodeInfo.Text");
CORVASSO_STATIC_ASSERT(offsetof(CodeInfo, Source) == 268, "CodeInfo.Source");
CORVASSO_STATIC_ASSERT(offsetof(CodeInfo, State) == 9240, "CodeInfo.State");

/* ------------------------------------------------------------------ log and status */

/* The argument of Qel_SetLogParams, 9 bytes. */
typedef struct CoreLogParams {
    int32_t Active;               /* 0 1 on, anything else off */
    uint8_t Level;                /* 4 highest level logged, compared as a signed byte */
    int32_t Module;               /* 5 0 all, 1 routine, 2 decoder, 3 encoder, 4 capture, 5 playback */
} CoreLogParams;

CORVASSO_STATIC_ASSERT(sizeof(CoreLogParams) == 9, "CoreLogParams");
CORVASSO_STATIC_ASSERT(offsetof(CoreLogParams, Level) == 4, "CoreLogParams.Level");
CORVASSO_STATIC_ASSERT(offsetof(CoreLogParams, Module) == 5, "CoreLogParams.Module");

/* First block of Qel_CoreReadStatus, 149 bytes. */
typedef struct CoreStatus {
    uint8_t Reserved0[10];
    uint16_t FileTranscoders;     /* 10 */
    uint16_t AudioRecorders;      /* 12 */
    uint16_t NetTranscoders;      /* 14 */
    uint16_t FileDownloaders;     /* 16 jobs that exist now */
    uint8_t Reserved18[131];
} CoreStatus;

CORVASSO_STATIC_ASSERT(sizeof(CoreStatus) == 149, "CoreStatus");
CORVASSO_STATIC_ASSERT(offsetof(CoreStatus, FileDownloaders) == 16, "CoreStatus.FileDownloaders");

/* 37 bytes. */
typedef struct CoreLastErrInfo {
    uint32_t Code;                /* 0 the error detail code of the last source that failed */
    char Text[33];                /* 4 "Error code: %X" */
} CoreLastErrInfo;

CORVASSO_STATIC_ASSERT(sizeof(CoreLastErrInfo) == 37, "CoreLastErrInfo");

/* Second block of Qel_CoreReadStatus, 19454 bytes. */
typedef struct CoreStatusEx {
    uint8_t Reserved0[6];
    CoreLastErrInfo LastErr;      /* 6 */
    uint8_t Reserved43[19411];
} CoreStatusEx;

CORVASSO_STATIC_ASSERT(sizeof(CoreStatusEx) == 19454, "CoreStatusEx");
CORVASSO_STATIC_ASSERT(offsetof(CoreStatusEx, LastErr) == 6, "CoreStatusEx.LastErr");

/* The block of Qel_CoreReadAblity, 931 bytes. */
typedef struct CoreAbility {
    int32_t AppType;              /*   0 */
    uint32_t ClientArg;           /*   4 */
    char Maker[129];              /*   8 "Veltrane Software Corporation" */
    char Engine[129];             /* 137 "QEL Core" */
    char Version[129];            /* 266 "0.50" */
    char Date[129];               /* 395 "2003-11-25" */
    int16_t RoutineTimers;        /* 524 12 */
    int16_t EncSessions;          /* 526 16 */
    int16_t DecSessions;          /* 528 16 */
    int16_t SsrcRows;             /* 530 8 */
    int16_t DecSsrcTableSize;     /* 532 */
    int16_t EncSsrcTableSize;     /* 534 */
    uint8_t Reserved536[395];
} CoreAbility;

CORVASSO_STATIC_ASSERT(sizeof(CoreAbility) == 931, "CoreAbility");
CORVASSO_STATIC_ASSERT(offsetof(CoreAbility, Engine) == 137, "CoreAbility.Engine");
CORVASSO_STATIC_ASSERT(offsetof(CoreAbility, Date) == 395, "CoreAbility.Date");
CORVASSO_STATIC_ASSERT(offsetof(CoreAbility, RoutineTimers) == 524, "CoreAbility.RoutineTimers");
CORVASSO_STATIC_ASSERT(offsetof(CoreAbility, EncSsrcTableSize) == 534, "CoreAbility.EncSsrcTableSize");

#pragma pack(pop)

/* ------------------------------------------------------------------ codes */

/* Application types of Qel_StartCore. */
#define QEL_APP_AUDIO_RECORDER 16
#define QEL_APP_FILE_TRANSCODER 17
#define QEL_APP_NET_TRANSCODER 18
#define QEL_APP_FILE_DOWNLOADER 19
#define QEL_APP_FILE_TRANSCODER_QUIET 20

/* Results of Qel_StartCore. */
#define QEL_START_STARTED 16
#define QEL_START_MISSING_ARGUMENT 17
#define QEL_START_VERSION_DIFFERS 18
#define QEL_START_UNKNOWN_TYPE 22

/* The version text Qel_StartCore compares. */
#define QEL_VERSION_TEXT "Version 3.0.0.9 2008.11.20"

/* Engine result codes (unsigned bytes; exports return them sign-extended to 32 bits). */
enum QelResultCode {
    QEL_OK = 0,
    QEL_ALL_SKIPPED = 163,
    QEL_NO_SUCH_DOWNLOADER = 164,
    QEL_RTSP_REALMEDIA_REFUSED = 165,
    QEL_NO_SUCH_RECORDER = 166,
    QEL_CHANNEL_EXISTS = 175,
    QEL_NO_SUCH_NET_TRANSCODER = 176,
    QEL_ALL_OUTPUTS_EXIST = 181,
    QEL_SETTING_EXISTS = 184,
    QEL_SOURCE_UNSUPPORTED = 185,
    QEL_NO_SUCH_TRANSCODER = 186,
    QEL_CONTAINER_KIND_RANGE = 192,
    QEL_CONTAINER_ROW_MISSING = 193,
    QEL_CREATE_FAILED = 194,
    QEL_NO_CODEC = 196,
    QEL_PROGRESS_NOT_SENT = 202,
    QEL_QUEUE_ITEM_CUT = 203,
    QEL_QUEUE_ITEM_EMPTY = 204,
    QEL_QUEUE_READ_FAILED = 205,
    QEL_QUEUE_EMPTY = 206,
    QEL_NO_SUCH_SESSION = 210,
    QEL_NO_SESSION_TIMER = 211,
    QEL_ENCODER_BUSY = 213,
    QEL_TRANSCODER_QUEUE_FAILED = 215,
    QEL_UNSUPPORTED_NODE = 216,
    QEL_DEVICE_CLOSE_FAILED = 223,
    QEL_SEND_FAILED = 233,
    QEL_SOCKET_FAILED = 234,
    QEL_SOCKET_OPTION_FAILED = 235,
    QEL_BIND_FAILED = 236,
    QEL_NULL_ENTRY = 239,
    QEL_SEEK_FAILED = 240,
    QEL_END_OF_INPUT = 241,
    QEL_NO_PARSER = 242,
    QEL_BUFFER_OVERFLOW = 243,
    QEL_BUFFER_NOT_READY = 244,
    QEL_UNKNOWN_FORMAT = 245,
    QEL_CLOSE_FAILED = 246,
    QEL_READ_FAILED = 247,
    QEL_WRITE_FAILED = 248,
    QEL_OPEN_FAILED = 249,
    QEL_CREATE_FILE_FAILED = 250,
    QEL_OUT_OF_MEMORY = 251,
    QEL_INVALID_PARAMS = 252,
    QEL_NULL_POINTER = 253,
    QEL_RESOURCE_UNAVAILABLE = 254,
    QEL_FAILED = 255
};

#ifdef __cplusplus
}
#endif

#endif /* CORVASSO_QEL_API_H */
