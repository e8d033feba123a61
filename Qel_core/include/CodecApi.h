/* The boundary between the engine and its codec and container plug-ins ("Qxcodec" 00..255,
 * "Qxctn" 00..31): the records that cross it, the entry-point types and the codec result codes.
 *
 * Every record is packed (no padding), little-endian. A record with pointer fields grows by 4
 * bytes per pointer against the 32-bit layout; the fields behind a pointer move by the same
 * amount; each such record says so. Fields of a packed record are read and written by value,
 * never through a pointer or reference to the field.
 */
#ifndef CORVASSO_CODEC_API_H
#define CORVASSO_CODEC_API_H

#include <stddef.h>
#include <stdint.h>

#include "MediaRecords.h"
#include "QelApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CODEC_PTR_GROWTH (sizeof(void*) - 4)

/* ------------------------------------------------------------------ numbering */

/* Codec ids: the index into the codec table and CodecSet.CodecId. */
#define CODEC_ID_RAW 0
#define CODEC_ID_MP3_ENC 1
#define CODEC_ID_MP3_DEC 2
#define CODEC_ID_WMA_ENC 3
#define CODEC_ID_WMA_DEC 4
#define CODEC_ID_RM_ENC 5
#define CODEC_ID_RM_DEC 6
#define CODEC_ID_CDA_ENC 7
#define CODEC_ID_CDA_DEC 8
#define CODEC_ID_OGG_ENC 9
#define CODEC_ID_OGG_DEC 10
#define CODEC_ID_FLAC_ENC 12
#define CODEC_ID_FLAC_DEC 13
#define CODEC_ID_MP3_DEC2 30
#define CODEC_ID_AAC_ICY 31

/* Stream types (SourceRecord.StreamType, DownloadFileInfo.StreamType). */
#define STREAM_TYPE_HTTP_FILE 1
#define STREAM_TYPE_WEB_PAGE 2
#define STREAM_TYPE_SHOUTCAST_MP3 3
#define STREAM_TYPE_LOCAL_FILE 4
#define STREAM_TYPE_OTHER_URL 5
#define STREAM_TYPE_REALMEDIA 6
#define STREAM_TYPE_METAFILE 7
#define STREAM_TYPE_WINDOWS_MEDIA 8
#define STREAM_TYPE_SHOUTCAST_AAC 9
#define STREAM_TYPE_SHOUTCAST_OGG 10
#define STREAM_TYPE_FLASH_VIDEO 11
#define STREAM_TYPE_MP3_HTTP 18

/* Codec result codes. */
#define CODEC_OK 64
#define CODEC_INVALID_HANDLE 65
#define CODEC_MISMATCH_PROTOCOL 66
#define CODEC_INVALID_PARAM 68
#define CODEC_BUF_NOTREADY 69
#define CODEC_BUF_OVERFLOW 70
#define CODEC_ENCODE_FINISHED 71
#define CODEC_DECODE_FAILED 73
#define CODEC_STREAM_END 74
#define CODEC_STOPPED 75
#define CODEC_NO_MEMORY 78
#define CODEC_NO_HEADER 79
#define CODEC_INIT_FAILED 81
#define CODEC_UNSUPPORTED_TYPE 82
#define CODEC_RUNTIME_MISSING 83
#define CODEC_RUNTIME_REBOOT 84
#define CODEC_PROTOCOL_ERROR 85
#define CODEC_COM_FAILED 86
#define CODEC_NO_CONTAINER 102

/* Output packet types after an encode step (CodecState.OutPacketType). */
#define CODEC_PACKET_DATA 0
#define CODEC_PACKET_AT_START 1  /* seek the exit to offset 0 before writing */
#define CODEC_PACKET_AT_END 2    /* seek the exit to its end before writing */

/* RawPack states. */
#define RAWPACK_NO_BUFFER 0
#define RAWPACK_PARTLY 1
#define RAWPACK_FULL 2
#define RAWPACK_EMPTY 3
#define RAWPACK_CLAMPED 4

#pragma pack(push, 1)

/* ------------------------------------------------------------------ records */

/* Settings of one codec instance: 8330 bytes (8318 with 32-bit pointers; three pointers). */
typedef struct CodecSet {
    int32_t SettingId;            /*   0 a random 32-bit id */
    int32_t CodecId;              /*   4 */
    uint32_t SampleRate;          /*   8 the media format, 8..17, is copied as one unit */
    uint16_t BitsPerSample;       /*  12 */
    uint32_t ChannelMode;         /*  14 0 stereo, 1 left, 2 right, 3 mono */
    int32_t CheckMode;            /*  18 1 skips the parameter check */
    int32_t Option;               /*  22 0..3 */
    int32_t Bitrate;              /*  26 kbit/s (Windows Media, RealMedia, Ogg); the probed bitrate */
    int32_t Mp3ChannelMode;       /*  30 MP3 encoder channel mode; FLAC parameter */
    int32_t Mp3BitrateMode;       /*  34 */
    uint8_t Params38[4];          /*  38 */
    uint8_t Flags[16];            /*  42 flags at 42..54 */
    int32_t Mp3Bitrate;           /*  58 MP3 bitrate (the probed bitrate of a SHOUTcast MP3 stream) */
    uint8_t Params62[8];          /*  62 */
    int32_t Value70;              /*  70 */
    uint8_t Params74[4];          /*  74 */
    int32_t Value78;              /*  78 */
    int32_t ContainerKind;        /*  82 index into the container table */
    int32_t Reserved86;           /*  86 */
    SourceRecord* Source;         /*  90 source node of a decoding instance */
    SourceRecord* Dest;           /*  94 (98) destination node of an encoding instance */
    int64_t StartPosition;        /*  98 (106) start position in 100-ns units */
    int64_t PlayLength;           /* 106 (114) length to play in 100-ns units, 0 to the end */
    uint32_t AttrWord;            /* 114 (122) the entity's attribute word */
    TagInfo* Tags;                /* 118 (126) tags to write, or null */
    uint32_t HeaderLength;        /* 122 (134) length of the saved file header */
    uint8_t Header[8192];         /* 126 (138) the saved ASF or RealMedia header of the source */
} CodecSet;

CORVASSO_STATIC_ASSERT(sizeof(CodecSet) == 8318 + 3 * CODEC_PTR_GROWTH, "CodecSet");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, CodecId) == 4, "CodecSet.CodecId");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, SampleRate) == 8, "CodecSet.SampleRate");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, BitsPerSample) == 12, "CodecSet.BitsPerSample");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, ChannelMode) == 14, "CodecSet.ChannelMode");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, CheckMode) == 18, "CodecSet.CheckMode");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Option) == 22, "CodecSet.Option");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Bitrate) == 26, "CodecSet.Bitrate");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Mp3ChannelMode) == 30, "CodecSet.Mp3ChannelMode");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Mp3BitrateMode) == 34, "CodecSet.Mp3BitrateMode");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Flags) == 42, "CodecSet.Flags");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Mp3Bitrate) == 58, "CodecSet.Mp3Bitrate");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Value70) == 70, "CodecSet.Value70");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Value78) == 78, "CodecSet.Value78");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, ContainerKind) == 82, "CodecSet.ContainerKind");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Source) == 90, "CodecSet.Source");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Dest) == 90 + sizeof(void*), "CodecSet.Dest");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, StartPosition) == 98 + 2 * CODEC_PTR_GROWTH, "CodecSet.StartPosition");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, PlayLength) == 106 + 2 * CODEC_PTR_GROWTH, "CodecSet.PlayLength");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, AttrWord) == 114 + 2 * CODEC_PTR_GROWTH, "CodecSet.AttrWord");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Tags) == 118 + 2 * CODEC_PTR_GROWTH, "CodecSet.Tags");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, HeaderLength) == 122 + 3 * CODEC_PTR_GROWTH, "CodecSet.HeaderLength");
CORVASSO_STATIC_ASSERT(offsetof(CodecSet, Header) == 126 + 3 * CODEC_PTR_GROWTH, "CodecSet.Header");

/* The bytes of the media format inside a CodecSet (SampleRate .. ChannelMode). */
#define CODECSET_FORMAT_OFFSET 8
#define CODECSET_FORMAT_SIZE 10

/* The per-instance record Codec_Create returns: 288 bytes (280 with 32-bit pointers). The
 * plug-in owns it; the fields named here are the ones the engine reads and writes, the rest
 * belongs to the plug-in. */
typedef struct CodecState {
    uint8_t Plugin0[8];           /*   0 */
    int32_t PcmChunk;             /*   8 threshold of the PCM pack; 0 = a third of the pack */
    int32_t CodedChunk;           /*  12 threshold of the coded pack; 0 = a third of the pack */
    uint8_t Plugin16[16];         /*  16 */
    int32_t CodecType;            /*  32 */
    int32_t LastError;            /*  36 */
    uint8_t Plugin40[4];          /*  40 */
    uint32_t MsPassed;            /*  44 milliseconds of media passed */
    uint8_t Plugin48[12];         /*  48 */
    uint32_t BytesLow;            /*  60 bytes taken, low word */
    uint32_t BytesHigh;           /*  64 bytes taken, high word */
    int32_t InputEnded;           /*  68 set by the engine: the entry has no more input */
    int32_t OutPacketType;        /*  72 CODEC_PACKET_* after an encode step */
    int32_t ExitFull;             /*  76 set by the engine while the exit cannot take more */
    void* Instance;               /*  80 the plug-in's own instance */
    uint8_t Plugin84[192];        /*  84 (88) */
    AsfIndexInfo* AsfIndex;       /* 276 (280) set by the engine; the codec leaves it alone */
} CodecState;

CORVASSO_STATIC_ASSERT(sizeof(CodecState) == 280 + 2 * CODEC_PTR_GROWTH, "CodecState");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, PcmChunk) == 8, "CodecState.PcmChunk");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, CodedChunk) == 12, "CodecState.CodedChunk");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, CodecType) == 32, "CodecState.CodecType");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, LastError) == 36, "CodecState.LastError");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, MsPassed) == 44, "CodecState.MsPassed");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, BytesLow) == 60, "CodecState.BytesLow");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, BytesHigh) == 64, "CodecState.BytesHigh");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, InputEnded) == 68, "CodecState.InputEnded");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, OutPacketType) == 72, "CodecState.OutPacketType");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, ExitFull) == 76, "CodecState.ExitFull");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, Instance) == 80, "CodecState.Instance");
CORVASSO_STATIC_ASSERT(offsetof(CodecState, AsfIndex) == 276 + CODEC_PTR_GROWTH, "CodecState.AsfIndex");

/* A byte buffer: 20 bytes (16 with a 32-bit pointer). */
typedef struct RawPack {
    uint8_t* Data;                /*  0 */
    uint32_t Capacity;            /*  4 (8) */
    uint32_t Length;              /*  8 (12) */
    int32_t State;                /* 12 (16) RAWPACK_* */
} RawPack;

CORVASSO_STATIC_ASSERT(sizeof(RawPack) == 16 + CODEC_PTR_GROWTH, "RawPack");

/* The packet slot handed to the entry points: 24 bytes (20 with a 32-bit pointer). */
typedef struct CodecPack {
    int32_t Flag;                 /* 0 */
    RawPack Pack;                 /* 4 */
} CodecPack;

CORVASSO_STATIC_ASSERT(sizeof(CodecPack) == 20 + CODEC_PTR_GROWTH, "CodecPack");

/* 160 bytes the engine provides to Codec_Version and CTN_Version. */
typedef struct CodecVersion {
    char Name[80];
    char Version[80];
} CodecVersion;

CORVASSO_STATIC_ASSERT(sizeof(CodecVersion) == 160, "CodecVersion");

/* Media information of a probed stream, 8226 bytes. */
typedef struct AudInfo {
    uint32_t SampleRate;          /*    0 */
    uint16_t BitsPerSample;       /*    4 */
    uint32_t ChannelMode;         /*    6 */
    uint32_t Bitrate;             /*   10 */
    uint32_t DurationSeconds;     /*   14 */
    uint32_t StartSeconds;        /*   18 set by the engine from a URL's time range */
    uint32_t FileSize;            /*   22 */
    uint32_t HeaderLength;        /*   26 */
    uint8_t Header[8192];         /*   30 */
    int32_t VideoStreams;         /* 8222 */
} AudInfo;

CORVASSO_STATIC_ASSERT(sizeof(AudInfo) == 8226, "AudInfo");
CORVASSO_STATIC_ASSERT(offsetof(AudInfo, Bitrate) == 10, "AudInfo.Bitrate");
CORVASSO_STATIC_ASSERT(offsetof(AudInfo, HeaderLength) == 26, "AudInfo.HeaderLength");
CORVASSO_STATIC_ASSERT(offsetof(AudInfo, Header) == 30, "AudInfo.Header");
CORVASSO_STATIC_ASSERT(offsetof(AudInfo, VideoStreams) == 8222, "AudInfo.VideoStreams");

/* Source information of a conversion: 10701 bytes (10689 with 32-bit pointers; it holds a
 * CodecSet). */
typedef struct StreamTransInfo {
    CodecSet Format;              /*     0 the source's settings */
    int32_t Word8318;             /*  8318 */
    uint32_t DurationSeconds;     /*  8322 */
    uint32_t SecondsConverted;    /*  8326 */
    TagInfo Tags;                 /*  8330 */
    uint32_t StartSeconds;        /* 10673 the source's start position in seconds */
    int32_t IsUrl;                /* 10677 */
    int32_t Seekable;             /* 10681 */
    uint32_t FileSize;            /* 10685 */
} StreamTransInfo;

CORVASSO_STATIC_ASSERT(sizeof(StreamTransInfo) == 10689 + 3 * CODEC_PTR_GROWTH, "StreamTransInfo");
CORVASSO_STATIC_ASSERT(offsetof(StreamTransInfo, DurationSeconds) == 8322 + 3 * CODEC_PTR_GROWTH, "StreamTransInfo.DurationSeconds");
CORVASSO_STATIC_ASSERT(offsetof(StreamTransInfo, Tags) == 8330 + 3 * CODEC_PTR_GROWTH, "StreamTransInfo.Tags");
CORVASSO_STATIC_ASSERT(offsetof(StreamTransInfo, IsUrl) == 10677 + 3 * CODEC_PTR_GROWTH, "StreamTransInfo.IsUrl");
CORVASSO_STATIC_ASSERT(offsetof(StreamTransInfo, FileSize) == 10685 + 3 * CODEC_PTR_GROWTH, "StreamTransInfo.FileSize");

/* One output of a conversion as the caller hands it over and as a job keeps it, a chain: 17310
 * bytes (17294 with 32-bit pointers: the CodecSet's three pointers and the link). */
typedef struct CodecSetNode {
    CodecSet Set;                 /*     0 */
    SourceRecord Dest;            /*  8318 (8330) its extension, when it has one, becomes the output's */
    struct CodecSetNode* Next;    /* 17290 (17302) null ends the chain */
} CodecSetNode;

CORVASSO_STATIC_ASSERT(sizeof(CodecSetNode) == 17294 + 4 * CODEC_PTR_GROWTH, "CodecSetNode");
CORVASSO_STATIC_ASSERT(offsetof(CodecSetNode, Dest) == 8318 + 3 * CODEC_PTR_GROWTH, "CodecSetNode.Dest");
CORVASSO_STATIC_ASSERT(offsetof(CodecSetNode, Next) == 17290 + 3 * CODEC_PTR_GROWTH, "CodecSetNode.Next");

/* The silence request and answer of an MP3 probe, 16 bytes: the last argument of an MP3
 * decoder's Codec_ReadInfo (the stream reader calls it through its VAD callback). The caller
 * allocates it and sets Request; with Request 1 the probe decodes the whole buffer and reports
 * its most silent frame by byte offsets into the buffer. */
typedef struct VadInfo {
    int32_t Request;              /*  0 1: search the buffer for silence; any other value: no search */
    int32_t StartPos;             /*  4 offset of the frame's first byte (its sync word) */
    int32_t EndPos;               /*  8 offset just past the frame */
    int32_t SilentBlocks;         /* 12 silent 160-byte PCM blocks of that frame */
} VadInfo;

CORVASSO_STATIC_ASSERT(sizeof(VadInfo) == 16, "VadInfo");
CORVASSO_STATIC_ASSERT(offsetof(VadInfo, StartPos) == 4, "VadInfo.StartPos");
CORVASSO_STATIC_ASSERT(offsetof(VadInfo, EndPos) == 8, "VadInfo.EndPos");
CORVASSO_STATIC_ASSERT(offsetof(VadInfo, SilentBlocks) == 12, "VadInfo.SilentBlocks");

#define VAD_REQUEST_SEARCH 1

#pragma pack(pop)

/* ------------------------------------------------------------------ entry points */

/* The text already carries the plug-in's prefix. */
typedef void (*CodecTraceCallBack)(int level, const char* text);
typedef void (*CodecInfoReportCallBack)(CodeInfo* info);

typedef int (*Codec_VersionFn)(CodecVersion* version);
typedef CodecState* (*Codec_CreateFn)(const CodecSet* set, int flag, int* err);
typedef int (*Codec_OptionFn)(CodecState* state, int option, void* value);
typedef int (*Codec_DestroyFn)(CodecState* state);
typedef int (*Codec_ResetFn)(CodecState* state, const CodecSet* set, int flag);
typedef int (*Codec_DecodeFn)(CodecState* state, CodecPack* in, CodecPack* out);
typedef int (*Codec_DecodeEndFn)(CodecState* state, CodecPack* out);
typedef int (*Codec_AfterDecProcessFn)(CodecState* state, CodecPack* out);
typedef int (*Codec_BeforeEncProcessFn)(CodecState* state, CodecPack* in);
typedef int (*Codec_EncodeFn)(CodecState* state, CodecPack* in, CodecPack* out);
typedef int (*Codec_EncodeEndFn)(CodecState* state, CodecPack* in, CodecPack* out);
typedef int (*Codec_ReadInfoFn)(const uint8_t* data, int size, AudInfo* info, void* vadInfo);
typedef int (*Codec_ReadHeadFn)(const SourceRecord* source, void* info);
typedef int (*Codec_RegTraceFn)(CodecTraceCallBack callback);
typedef int (*Codec_RegInfoReportFn)(CodecInfoReportCallBack callback);

typedef int (*CTN_VersionFn)(CodecVersion* version);
typedef int (*CTN_WriteHeadFn)(const char* path, const CodecSet* set);
typedef int (*CTN_WriteTailFn)(const CodecState* state, int numbers, int unused, const char* path,
                               const CodecSet* set);
typedef int (*CTN_ReadHeadFn)(const SourceRecord* source, void* info);
typedef int (*CTN_RegTraceFn)(CodecTraceCallBack callback);
/* Codec_WriteTail has the shape of CTN_WriteTail. */
typedef CTN_WriteTailFn Codec_WriteTailFn;

#ifdef __cplusplus
}
#endif

#endif /* CORVASSO_CODEC_API_H */
