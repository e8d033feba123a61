// Container plug-ins for the Codec_ReadHead test. PROBE_VERSION is what CTN_Version answers
// (without it there is no CTN_Version); CTN_ReadHead writes PROBE_INDEX into the information
// record and returns PROBE_RESULT.
#include "CodecApi.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef PROBE_VERSION
PROBE_EXPORT int CTN_Version(CodecVersion*) { return PROBE_VERSION; }
#endif

PROBE_EXPORT int CTN_ReadHead(const SourceRecord*, void* info) {
    *static_cast<int*>(info) = PROBE_INDEX;
    return PROBE_RESULT;
}
