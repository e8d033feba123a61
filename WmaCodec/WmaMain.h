// The bridge between the plug-in's entry points and its reader and writer: creation and
// destruction, one decoding step per engine tick, the table of live readers that a cancel walks,
// the media-information query, the encoder's bitrate profile and the PCM hand-over in whole
// frames.
#pragma once

#include "CodecApi.h"
#include "WmaReader.h"
#include "WmaWriter.h"

#include <cstdint>

// Statuses of Cpp_WmaDec_Decode: the reader states, and these.
constexpr int kDecodeStatusOpening = 1;
constexpr int kDecodeStatusStarted = 3;
constexpr int kDecodeStatusStopped = 6;
constexpr int kDecodeStatusEof = 8;
constexpr int kDecodeStatusError = 10;

// The live-reader table: readers a cancel aborts.
constexpr int kLiveReaderSlots = 10;

CReader* Cpp_WmaDec_Create(const CodecSet* format, const char* source, int64_t start, int64_t duration, int* err);
void Cpp_WmaDec_Destroy(CReader* reader);
int Cpp_WmaDec_Decode(CReader* reader, uint8_t* dest, uint32_t room, uint32_t* written, int32_t* code);
void Cpp_WmaDec_End(CReader* reader);
void Cpp_WmaDec_AbortAll();
// Whether `reader` has a slot in the live-reader table.
bool WmaDecIsLive(const CReader* reader);
// The stall watchdog's look at the readers (every 72000th tick of the readers' 10 ms timers,
// counted together): the media-information reader fails when it received nothing since the last
// look; the live readers fail only when none of them received anything since the last look.
// A reader that is at its end or still holds PCM for the engine is never failed.
void McDataPumpOutWatch_Timer();

// Fills the PCM format, duration, tags, URL and seekable flags of `source`; an "mms://" source
// that the server refuses for its protocol is asked again as "http://" and, when that works, the
// text is rewritten in place (`source` must have room for one more character). 1 success.
int WmaDec_GetMediaInfo(char* source, WaveFormatEx* format, uint32_t* durationSecs, TagInfo* tags, int32_t* isUrl,
                        int32_t* seekable);

// The bitrate (kbit/s) of the runtime's audio profile for a requested bitrate: 32, 48, 64, 96,
// and 128 for any other value.
int GetWmSystemProfile(int kbps);

CWriter* Cpp_WmaEnc_Create(const CodecSet* set, const char* path, int* err);
void Cpp_WmaEnc_Destroy(CWriter* writer);
int WmaEnc_SampleIn(CWriter* writer, const uint8_t* data, uint32_t length, uint32_t* taken);
int Cpp_WmaEnc_ReadOut(CWriter* writer, uint8_t* dest, uint32_t room, int32_t* packetType, uint32_t* written);
void Cpp_WmaEnc_End(CWriter* writer);
