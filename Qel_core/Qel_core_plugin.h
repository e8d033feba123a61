// The codec and container plug-in tables.
#pragma once

#include "CodecApi.h"

// One row of the codec table, in the order the engine keeps the entry points.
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
    int32_t Number;  // 320
    Codec_ReadInfoFn ReadInfo;
};

struct ContainerTableRow {
    void* Module;
    CTN_VersionFn Version;
    CTN_WriteHeadFn WriteHead;
    CTN_WriteTailFn WriteTail;
    CTN_ReadHeadFn ReadHead;
    CTN_RegTraceFn RegTrace;
};

constexpr int QEL_CODEC_ROWS = 256;
constexpr int QEL_CONTAINER_ROWS = 32;

struct CodecTableType {
    CodecTableRow Rows[QEL_CODEC_ROWS];
    int Count;
};

struct ContainerTableType {
    ContainerTableRow Rows[QEL_CONTAINER_ROWS];
    int Count;
};

// Filled once at engine start on the engine's message task, then only read.
extern CodecTableType CodecTable;
extern ContainerTableType ContainerTable;

// Loads "Qxcodec" 00..255 from the program folder into the codec table; never fails the start.
void QelCoreRegCodecTable();
// Loads "Qxctn" 00..31 and then the container rows taken from codec plug-ins.
void QelCoreRegContainerTable();
// Engine end: unloads every plug-in library once and clears the tables.
void QelCoreUnloadPlugins();
