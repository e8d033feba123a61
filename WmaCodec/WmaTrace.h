// The trace of the Windows Media plug-in: one callback shared by all its units and instances.
#pragma once

#include "CodecApi.h"

// Formats a trace line (at most 512 bytes) and hands it to the registered callback with the
// prefix "WMA CODEC Trace: "; nothing without a callback.
void WmaCodecTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Registers the callback (null switches the traces off); the plug-in's Codec_RegTrace calls it.
void WmaCodecSetTrace(CodecTraceCallBack callback);
