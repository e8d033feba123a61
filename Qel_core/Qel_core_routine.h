// The routine module (module 8): the engine's start-up properties and what other modules read
// of them.
#pragma once

#include "QelApi.h"

// The engine's copy of the start record's stream-reader table (empty slots are null).
const StreamReaderApi& QelStreamReader();
// The start record's AllotMethod: nonzero takes source-list nodes from the runtime heap.
int QelAllotMethod();
// The start record's Mp3DecoderIndx: 1 prefers codec 30 as the MP3 reader.
int QelMp3DecoderIndx();
