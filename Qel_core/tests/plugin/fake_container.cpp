// A fake container plug-in for the plug-in table tests:
//   FAKE_NAME, FAKE_TAG  as for the fake codec; CTN_ReadHead answers TAG+1, CTN_WriteHead TAG+3,
//                        CTN_WriteTail TAG+4
//   FAKE_VERSION         what CTN_Version answers (without it there is no CTN_Version)
//   FAKE_NO_TRACE        no CTN_RegTrace
#include "CodecApi.h"

#include <cstring>

#ifndef FAKE_TAG
#define FAKE_TAG 0
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
CodecTraceCallBack g_trace = nullptr;
}  // namespace

#ifdef FAKE_VERSION
FAKE_EXPORT int CTN_Version(CodecVersion* version) {
    if (version) std::strncpy(version->Name, FAKE_NAME, sizeof version->Name - 1);
    return FAKE_VERSION;
}
#endif

FAKE_EXPORT int CTN_ReadHead(const SourceRecord*, void*) { return FAKE_TAG + 1; }
FAKE_EXPORT int CTN_WriteHead(const char*, const CodecSet*) { return FAKE_TAG + 3; }
FAKE_EXPORT int CTN_WriteTail(const CodecState*, int, int, const char*, const CodecSet*) { return FAKE_TAG + 4; }

#ifndef FAKE_NO_TRACE
FAKE_EXPORT int CTN_RegTrace(CodecTraceCallBack callback) {
    g_trace = callback;
    return 0;
}
#endif

FAKE_EXPORT void* Fake_Trace() { return reinterpret_cast<void*>(g_trace); }
