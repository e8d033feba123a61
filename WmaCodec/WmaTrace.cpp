/*
 * Formats trace lines into a stack buffer and passes them, with a prefix, to one callback held in
 * an atomic.
 */
#include "WmaTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace {
std::atomic<CodecTraceCallBack> g_trace{nullptr};
constexpr const char* kTracePrefix = "WMA CODEC Trace: ";
}  // namespace

void WmaCodecSetTrace(CodecTraceCallBack callback) { g_trace.store(callback); }

void WmaCodecTrace(int level, const char* format, ...) {
    // One load serves both the test and the calls, so switching the trace off meanwhile can't lead
    // to a null call.
    const CodecTraceCallBack callback = g_trace.load();
    if (!callback) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    try {
        const std::string prefixed = std::string(kTracePrefix) + text;
        callback(level, prefixed.c_str());
    } catch (const std::bad_alloc&) {
        callback(level, text);
    }
}
