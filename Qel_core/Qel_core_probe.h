// Source probing: what a download or a conversion learns about a source before it starts, and
// the expansion of playlists into their items.
#pragma once

#include "CodecApi.h"
#include "QelApi.h"

#include <cstdint>

// Probes a download source through the stream reader: decides its stream type, size and media
// description. May rewrite the source's text (time-range parameters are cut off) and sets its
// StreamType. The AudInfo put into `info` (module-8 memory) belongs to the caller, who frees it
// with QelFreeAudInfo (or FreeProbeAudInfo on the whole record). jobId addresses the
// current-information report (0: the GUI's load). 0 or a code.
uint8_t GetDownloadFileInfo(uint32_t jobId, SourceRecord* source, DownloadFileInfo* info);
void QelFreeAudInfo(AudInfo* info);
void FreeProbeAudInfo(DownloadFileInfo* info);

// Replaces the node's text by the playlist's first item and appends the other items after the
// chain's last node. Items already in the chain, or the playlist itself, are not added again;
// at most kMaxPlaylistItems nodes are added.
constexpr int kMaxPlaylistItems = 1024;
int ParsePlayList(SourceNode* node);

// Probes a conversion source into `info`. 0 or a code (185: the source is not supported).
uint8_t GetAudioInfoFromFile(SourceRecord* source, StreamTransInfo* info);
int GetNextTransFileNode(SourceNode* node, StreamTransInfo* info);

// Time-range parameters in a source text ("?start=" and "&end=" or "&dur=" with quoted
// h:m:s values). Cuts the text at "?start=" when present; seconds, 0 when absent.
void TakeTimeRangeParams(char* text, int32_t* startSeconds, int32_t* lengthSeconds);
// The range (start, length) in seconds from a start s, a length l and a duration d.
void ComputeTimeRange(int64_t s, int64_t l, int64_t d, int64_t* rangeStart, int64_t* rangeLength);
