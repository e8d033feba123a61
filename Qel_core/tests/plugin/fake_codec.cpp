// A fake codec plug-in for the plug-in table tests. What it answers and which entry points it
// exports is chosen when it is built:
//   FAKE_NAME     the name it writes into the CodecVersion
//   FAKE_VERSION  what Codec_Version answers (without it there is no Codec_Version)
//   FAKE_TAG      the base of what its container-side entry points answer: Codec_ReadHead
//                 TAG+1, Codec_WriteTail TAG+2, CTN_WriteHead TAG+3, CTN_WriteTail TAG+4
//   FAKE_MINIMAL  only Codec_Version and Codec_Create
#include "CodecApi.h"

#include <cstring>

#ifndef FAKE_TAG
#define FAKE_TAG 0
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
CodecTraceCallBack g_trace = nullptr;
CodecInfoReportCallBack g_info = nullptr;
int g_infoCleared = 0;
}  // namespace

#ifdef FAKE_VERSION
FAKE_EXPORT int Codec_Version(CodecVersion* version) {
    if (version) {
        std::strncpy(version->Name, FAKE_NAME, sizeof version->Name - 1);
        std::strncpy(version->Version, "1.0", sizeof version->Version - 1);
    }
    return FAKE_VERSION;
}
#endif

FAKE_EXPORT CodecState* Codec_Create(const CodecSet*, int, int* err) {
    if (err) *err = FAKE_TAG;
    return nullptr;
}

#ifndef FAKE_MINIMAL
FAKE_EXPORT int Codec_Option(CodecState*, int, void*) { return CODEC_OK; }
FAKE_EXPORT int Codec_Destroy(CodecState*) { return CODEC_OK; }
FAKE_EXPORT int Codec_Reset(CodecState*, const CodecSet*, int) { return CODEC_OK; }
FAKE_EXPORT int Codec_Decode(CodecState*, CodecPack*, CodecPack*) { return CODEC_OK; }
FAKE_EXPORT int Codec_DecodeEnd(CodecState*, CodecPack*) { return CODEC_OK; }
FAKE_EXPORT int Codec_AfterDecProcess(CodecState*, CodecPack*) { return CODEC_OK; }
FAKE_EXPORT int Codec_BeforeEncProcess(CodecState*, CodecPack*) { return CODEC_OK; }
FAKE_EXPORT int Codec_Encode(CodecState*, CodecPack*, CodecPack*) { return CODEC_OK; }
FAKE_EXPORT int Codec_EncodeEnd(CodecState*, CodecPack*, CodecPack*) { return CODEC_ENCODE_FINISHED; }
FAKE_EXPORT int Codec_ReadInfo(const uint8_t*, int, AudInfo*, void*) { return CODEC_UNSUPPORTED_TYPE; }
FAKE_EXPORT int Codec_RegTrace(CodecTraceCallBack callback) {
    g_trace = callback;
    return CODEC_OK;
}
FAKE_EXPORT int Codec_RegInfoReport(CodecInfoReportCallBack callback) {
    g_info = callback;
    if (!callback) ++g_infoCleared;
    return CODEC_OK;
}
FAKE_EXPORT int Codec_ReadHead(const SourceRecord*, void*) { return FAKE_TAG + 1; }
FAKE_EXPORT int Codec_WriteTail(const CodecState*, int, int, const char*, const CodecSet*) { return FAKE_TAG + 2; }
FAKE_EXPORT int CTN_WriteHead(const char*, const CodecSet*) { return FAKE_TAG + 3; }
FAKE_EXPORT int CTN_WriteTail(const CodecState*, int, int, const char*, const CodecSet*) { return FAKE_TAG + 4; }
#endif

// For the tests: what the engine registered, and how often it dropped the information callback.
FAKE_EXPORT void* Fake_Trace() { return reinterpret_cast<void*>(g_trace); }
FAKE_EXPORT void* Fake_Info() { return reinterpret_cast<void*>(g_info); }
FAKE_EXPORT int Fake_InfoCleared() { return g_infoCleared; }
