// The Windows Media audio plug-in Qxcodec02: the encoder (codec 3: 16-bit PCM in, a .wma file
// out) and decoder (codec 4: a Windows Media file or network stream in, 16-bit PCM out), the
// probe of a buffer that starts with an ASF header, and the Windows Media container row (the
// saved header put back at the start of a written file, the header and index refresh of a
// finished download).
#pragma once

#include "CodecApi.h"

#define WMA_EXPORT extern "C" __attribute__((visibility("default")))

WMA_EXPORT int Codec_Version(CodecVersion* version);
WMA_EXPORT CodecState* Codec_Create(const CodecSet* set, int flag, int* err);
WMA_EXPORT int Codec_Reset(CodecState* state, const CodecSet* set, int flag);
WMA_EXPORT int Codec_Destroy(CodecState* state);
WMA_EXPORT int Codec_Decode(CodecState* state, CodecPack* in, CodecPack* out);
WMA_EXPORT int Codec_DecodeEnd(CodecState* state, CodecPack* pack);
WMA_EXPORT int Codec_Encode(CodecState* state, CodecPack* in, CodecPack* out);
WMA_EXPORT int Codec_EncodeEnd(CodecState* state, CodecPack* in, CodecPack* out);
WMA_EXPORT int Codec_ReadInfo(const uint8_t* data, int length, AudInfo* info, void* unused);
// `info` is a StreamTransInfo.
WMA_EXPORT int Codec_ReadHead(const SourceRecord* source, void* info);
WMA_EXPORT int CTN_WriteHead(const char* path, const CodecSet* set);
WMA_EXPORT int CTN_WriteTail(const CodecState* state, int count, int reserved, const char* path, const CodecSet* set);
WMA_EXPORT int Codec_RegTrace(CodecTraceCallBack callback);
WMA_EXPORT int Codec_RegInfoReport(CodecInfoReportCallBack callback);
