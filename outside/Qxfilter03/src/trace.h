// Trace lines of the stream reader, sent to the relay the engine registers.
#pragma once

#include "StreamReader.h"

namespace qxf {

void SetTraceCallback(StreamReaderTraceCallback callback);

// Formats one line (printf style), prefixes it with "STREAM READER Trace: " and hands it to the
// relay; nothing happens without one. Never pass credentials or URLs with user information.
void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

enum TraceLevel { kTraceError = 1, kTraceWarning = 2, kTraceKey = 4, kTraceDebug = 5 };

}  // namespace qxf
