// The codec and container plug-in tables.
//
// Codec plug-ins are the libraries "Qxcodec00" .. "Qxcodec255" and container plug-ins "Qxctn00" ..
// "Qxctn31" in the program folder (never searched for elsewhere). A codec plug-in is entered at
// the row its Codec_Version answers; a plug-in of an encoder/decoder pair (3/4, 5/6, 7/8, 9/10,
// 12/13) fills both rows. A container plug-in is entered at its file index; container rows 2, 3,
// 4, 5, 6, 8 and 9 are then taken whole from codec plug-ins.
//
// Each library the tables hold is held once: a row that is overwritten (a duplicate codec id, a
// twin row, a container row taken from a codec plug-in) releases the library it held as soon as
// no row refers to it any more, and QelCoreUnloadPlugins releases every library once and clears
// every row whole. Rows are plain values: the tables are filled on the engine's message task at
// start, then only read, and cleared by the engine's end.
#pragma once

#include "VadApi.h"

#include "CodecApi.h"
#include "Qel_core_routine.h"

#include <cstdint>

// One row of the codec table, in the order the engine keeps the entry points. Empty slots are
// null; call sites test a slot before calling it.
struct CodecTableRow {
    void* Module;
    Codec_CreateFn Create;
    Codec_OptionFn Option;
    Codec_DestroyFn Destroy;
    Codec_BeforeEncProcessFn BeforeEncProcess;
    Codec_EncodeFn Encode;
    Codec_EncodeEndFn EncodeEnd;
    Codec_DecodeFn Decode;
    Codec_DecodeEndFn DecodeEnd;
    Codec_AfterDecProcessFn AfterDecProcess;
    Codec_ResetFn Reset;
    Codec_VersionFn Version;
    Codec_RegTraceFn RegTrace;
    Codec_RegInfoReportFn RegInfoReport;
    int32_t Number;  // QEL_CODEC_ROW_NUMBER in a filled row
    Codec_ReadInfoFn ReadInfo;
};

struct ContainerTableRow {
    void* Module;  // null for the rows taken from codec plug-ins
    CTN_VersionFn Version;
    CTN_WriteHeadFn WriteHead;
    CTN_WriteTailFn WriteTail;
    CTN_ReadHeadFn ReadHead;
    CTN_RegTraceFn RegTrace;
};

constexpr int QEL_CODEC_ROWS = 256;
constexpr int QEL_CONTAINER_ROWS = 32;
constexpr int32_t QEL_CODEC_ROW_NUMBER = 320;

// Container kinds (index into the container table; CodecSet.ContainerKind).
constexpr int QEL_CONTAINER_MP3 = 2;
constexpr int QEL_CONTAINER_ASF = 3;
constexpr int QEL_CONTAINER_REALMEDIA = 4;
constexpr int QEL_CONTAINER_CDA = 5;
constexpr int QEL_CONTAINER_OGG = 6;
constexpr int QEL_CONTAINER_FLAC = 8;
constexpr int QEL_CONTAINER_AAC = 9;

struct CodecTableType {
    CodecTableRow Rows[QEL_CODEC_ROWS];
    int Count;  // codec plug-in libraries held
};

struct ContainerTableType {
    ContainerTableRow Rows[QEL_CONTAINER_ROWS];
    int Count;  // container plug-in libraries held
};

// Filled once at engine start on the engine's message task, then only read.
extern CodecTableType CodecTable;
extern ContainerTableType ContainerTable;

// The further entry points kept from a codec plug-in by its codec id, for the container rows:
// Codec_WriteTail of 1; Codec_ReadHead of 2, 30 and 31; Codec_ReadHead, CTN_WriteHead and
// CTN_WriteTail of 3/4 and 5/6; Codec_ReadHead of 7/8 and 9/10; Codec_ReadHead and
// Codec_WriteTail of 12/13. Kept with the codec row (and its twin) and cleared with it.
struct CodecFamilyEntries {
    Codec_ReadHeadFn ReadHead;
    Codec_WriteTailFn WriteTail;
    CTN_WriteHeadFn CtnWriteHead;
    CTN_WriteTailFn CtnWriteTail;
};

// The entries kept for codec id `id` (all null for an id out of range or not loaded).
CodecFamilyEntries QelCodecFamilyEntries(int id);

// The other row of an encoder/decoder pair (3 <-> 4, 5 <-> 6, 7 <-> 8, 9 <-> 10, 12 <-> 13), or
// -1 for an id without a twin.
int QelCodecTwinRow(int id);

// Loads "Qxcodec" 00..255 from the program folder into the codec table; never fails the start.
void QelCoreRegCodecTable();
// Loads "Qxctn" 00..31 from the program folder, then the container rows taken from codec
// plug-ins; row 2 reads through codec 30 when `mp3DecoderIndx` is 1 and codec 30 has a
// Codec_ReadHead, else through codec 2. Call after QelCoreRegCodecTable.
void QelCoreRegContainerTable(int mp3DecoderIndx = QelMp3DecoderIndx());
// Engine end: tells every codec plug-in to drop its information callback, releases every library
// of both tables once and clears both tables whole.
void QelCoreUnloadPlugins();

// The voice-activity detector ("Qxfilter02.dll") that division by silence asks about 160-byte
// blocks of PCM. Loaded at engine start when the program folder has it, released at engine end;
// the entry point is null without it.
void QelLoadVoiceDetector();
void QelUnloadVoiceDetector();
Vad_IsVoiceFn QelVoiceDetector();
// Puts a detector entry point in place (null: none) without loading a library.
void QelSetVoiceDetector(Vad_IsVoiceFn isVoice);

// The row writers of the registration. FillCodecTableRow stores the library and the entry points
// in the row's order, then registers the engine's trace relay (Codec_RegTrace) and information
// relay (Codec_RegInfoReport) with the plug-in, each when present. FillContainerTableRow stores
// its six fields and registers the trace relay (CTN_RegTrace) when present.
void FillCodecTableRow(void* module, CodecTableRow* row, Codec_CreateFn create, Codec_OptionFn option,
                       Codec_DestroyFn destroy, Codec_BeforeEncProcessFn beforeEncProcess, Codec_EncodeFn encode,
                       Codec_EncodeEndFn encodeEnd, Codec_DecodeFn decode, Codec_DecodeEndFn decodeEnd,
                       Codec_AfterDecProcessFn afterDecProcess, Codec_ResetFn reset, Codec_VersionFn version,
                       Codec_RegTraceFn regTrace, Codec_RegInfoReportFn regInfoReport, int32_t number,
                       Codec_ReadInfoFn readInfo);
void FillContainerTableRow(void* module, ContainerTableRow* row, CTN_VersionFn version, CTN_WriteHeadFn writeHead,
                           CTN_WriteTailFn writeTail, CTN_ReadHeadFn readHead, CTN_RegTraceFn regTrace);
