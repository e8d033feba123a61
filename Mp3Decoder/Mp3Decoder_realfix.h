// The MP3 decoder plug-in Qxcodec00: its entry points (extern "C", exported by name) and the
// trace routine its units share.
#pragma once

#include "CodecApi.h"

#define MP3_EXPORT extern "C" __attribute__((visibility("default")))

// Codec type of this plug-in (the engine's MP3 decoder row).
constexpr int kMp3CodecType = CODEC_ID_MP3_DEC;
// One decoded frame at most (1152 samples x 2 channels x 2 bytes), and the input chunk.
constexpr int kMp3OutputChunk = 4608;
constexpr int kMp3InputChunk = 16384;
// While more input is to come, a call decodes only while at least this much input is left.
constexpr int kMp3MinInputBytes = 3880;
// More consecutive failed frames than this discard the input of the call.
constexpr int kMp3MaxConsecutiveFailures = 50;

// Formats a trace line (at most 512 bytes) and hands it to the registered callback with the
// prefix "MP3 DECODER Trace: "; nothing without a callback.
void Mp3DecTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

MP3_EXPORT int Codec_Version(CodecVersion* version);
MP3_EXPORT CodecState* Codec_Create(const CodecSet* set, int flag, int* err);
MP3_EXPORT int Codec_Reset(CodecState* state, const CodecSet* set, int flag);
MP3_EXPORT int Codec_Destroy(CodecState* state);
MP3_EXPORT int Codec_Decode(CodecState* state, CodecPack* in, CodecPack* out);
MP3_EXPORT int Codec_ReadInfo(const uint8_t* data, int size, AudInfo* info, void* vadInfo);
MP3_EXPORT int Codec_ReadHead(const SourceRecord* source, void* info);
MP3_EXPORT int Codec_RegTrace(CodecTraceCallBack callback);
