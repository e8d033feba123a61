// Reading and refreshing Advanced Systems Format (ASF) headers at the byte level, without any
// Windows Media runtime: the probe of a Windows Media source reads the header of its first
// bytes; a finished download gets its File Properties and Data Object corrected from what the
// engine counted and, for a file with video, a Simple Index Object appended.
//
// All numbers in ASF are little-endian; every object begins with a 16-byte GUID and a 64-bit
// size (of the whole object).
#pragma once

#include "CodecApi.h"

#include <cstddef>
#include <cstdint>

// GUID search: compares the 16 bytes at each offset from `start` to `length` - 20 (inclusive)
// with `guid` and answers the offset just past the GUID and its size field (GUID offset + 24)
// at the first match, -1 when there is none. The size field itself is not read: callers check
// what they read against the length.
int64_t AsfFindGuid(const uint8_t* buffer, size_t length, const uint8_t guid[16], size_t start);

// The same from `length` - 16 down to offset 1.
int64_t AsfFindGuidBackward(const uint8_t* buffer, size_t length, const uint8_t guid[16]);

// Reads the ASF header at the start of `buffer` (`length` bytes, the first bytes of a stream or
// file) into `record`, which the caller has zeroed: the CodecSet part (codec id 4, the audio
// format of the audio stream with the lowest stream number, channel mode 3 for one channel and 0
// otherwise, the play duration in 100 ns, container kind 3, the maximum bitrate in bits per
// second, the header bytes up to the first data packet and their length), the duration in
// seconds, the tags of the Content Description (UTF-8, terminated), the URL flag 1, the seekable
// flag of the File Properties, and the file size (where the Data Object ends); *videoCount (when
// given) receives the number of video streams. Every field read is checked against `length`.
// Returns 1 when the header was read, 0 otherwise.
int read_asf_header(const uint8_t* buffer, int length, StreamTransInfo* record, int* videoCount);

// The header bytes a download can carry: the probe's window, and the saved header's room.
constexpr uint32_t kAsfHeaderWindow = 8192;
// The bytes up to the first data packet that the Header Object at the start of `buffer`
// declares (its size plus the 50-byte Data Object header); 0 when the buffer does not start with
// a Header Object.
uint64_t AsfDeclaredHeadLength(const uint8_t* buffer, size_t length);

// The engine's index records are chained through 32-bit handles (AsfStreamIndex.ListHead,
// IndexRecord.Next; 0 ends a list). A lookup turns a handle into the record it names, or null
// for a handle it does not know.
typedef const IndexRecord* (*IndexRecordLookupFn)(void* context, uint32_t handle);
struct IndexRecordLookup {
    IndexRecordLookupFn find = nullptr;
    void* context = nullptr;
};

// Refreshes the ASF file at `path` after a download, from the engine's counts in `index`:
// - File Properties: File Size (the file's final length, an appended index included), Data
//   Packets Count, Send Duration (PlayDurationMs x 10000: the packets' send time) and Play
//   Duration (that plus the header's preroll, as players expect), Broadcast off, Seekable on;
// - Data Object: its size and packet count, from the data packets actually in the file (the
//   engine's count, bounded by the whole packets there), so objects after the packets (an
//   existing index) stay outside it; a cut-off last packet is removed;
// - for a file with a video stream (number 1..15) whose slot holds index records, and that has
//   no Simple Index Object yet: a Simple Index Object is appended. Entry i (second i of the
//   presentation clock, preroll included, as the records' time stamps are) points at the latest
//   key-frame record at or before that second (the first record for the seconds before it), so a
//   seek to any time lands on the key frame that precedes it. Records that go back in time or
//   point past the data packets are passed over; the entry count is the number written.
// The header must start with a Header Object that, with the Data Object header after it, lies in
// the first 8192 bytes. Nothing is written unless every check passed; a failure while writing
// removes any part of the index that was written. Returns 1 when the file was refreshed (or
// needed nothing), 0 on failure.
int WriteWmHeadInfo(const char* path, const AsfIndexInfo* index, IndexRecordLookup lookup);

// Puts a saved ASF header (`length` bytes: the Header Object and the 50-byte Data Object header
// after it) at the start of the file at `path`. The file must be empty or start with a Header
// Object of the same size as the saved one; anything else is left untouched. Returns 0 when
// written (or when `length` is 0: nothing to write), 1 for a missing argument or a saved header
// that is not one, 2 when the file cannot be opened or written or does not match.
int WriteSavedAsfHeader(const char* path, const uint8_t* header, uint32_t length);
