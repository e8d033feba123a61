// Source probing and playlist expansion of the file downloader.
#pragma once

#include <cstdint>

#include "CodecApi.h"
#include "QelApi.h"

// Probes a source through the stream reader: decides its stream type, size and media
// description. May rewrite the source's text (time-range parameters are cut off) and sets its
// StreamType. The AudInfo put into `out` (module-8 memory) belongs to the caller
// (FreeProbeAudInfo). jobId addresses the current-information report (0: the GUI's load).
int GetDownloadFileInfo(int jobId, SourceRecord* source, DownloadFileInfo* out);
void FreeProbeAudInfo(DownloadFileInfo* info);

// Replaces the node's text by the playlist's first item and appends the other items after the
// chain's last node. Items already in the chain, or the playlist itself, are not added again;
// at most kMaxPlaylistItems nodes are added.
constexpr int kMaxPlaylistItems = 1024;
int ParsePlayList(SourceNode* node);

// The file transcoder's probe.
int GetAudioInfoFromFile(SourceRecord* source, StreamTransInfo* info);
int GetNextTransFileNode(SourceNode* node, StreamTransInfo* info);

// Time-range parameters in a source text ("?start=" and "&end=" or "&dur=" with quoted
// h:m:s values). Cuts the text at "?start=" when present; seconds, 0 when absent.
void TakeTimeRangeParams(char* text, int32_t* startSeconds, int32_t* lengthSeconds);
// The range (start, length) in seconds from a start s, a length l and a duration d.
void ComputeTimeRange(int64_t s, int64_t l, int64_t d, int64_t* rangeStart, int64_t* rangeLength);

// Source-node memory: the runtime heap when AllotMethod is nonzero, else module-8 memory.
SourceNode* NewSourceNode();
void FreeSourceNode(SourceNode* node);
void FreeSourceChain(SourceNode* head);

// Whether the stream-reader table has every entry the engine reads through.
bool IsStreamReaderReady(const StreamReaderApi& api);
