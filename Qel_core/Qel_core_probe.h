// Source probing: what a download or a conversion learns about a source before it starts.
#pragma once

#include "CodecApi.h"
#include "QelApi.h"

#include <cstdint>

// Probes a download source: fills `info` (the AudInfo it points to belongs to the caller, who
// frees it with QelFreeAudInfo) and may rewrite the record's text and stream type. 0 or a code.
uint8_t GetDownloadFileInfo(uint32_t jobId, SourceRecord* source, DownloadFileInfo* info);
void QelFreeAudInfo(AudInfo* info);

// Probes a conversion source into `info`. 0 or a code (185: the source is not supported).
uint8_t GetAudioInfoFromFile(SourceRecord* source, StreamTransInfo* info);
