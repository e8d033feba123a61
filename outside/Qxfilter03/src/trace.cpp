/*
 * Formats trace lines and passes them to one callback, held in an atomic so it can be replaced
 * while other threads trace.
 */
#include "trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace qxf {
namespace {
std::atomic<StreamReaderTraceCallback> g_trace{nullptr};
}

void SetTraceCallback(StreamReaderTraceCallback callback) { g_trace.store(callback); }

void Trace(int level, const char* format, ...) {
    // Loaded once, so the null test and the call use the same pointer.
    StreamReaderTraceCallback callback = g_trace.load();
    if (callback == nullptr) return;
    char line[1024];
    int prefix = std::snprintf(line, sizeof line, "STREAM READER Trace: ");
    va_list args;
    va_start(args, format);
    // Longer lines are cut to fit the buffer.
    std::vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), format, args);
    va_end(args);
    callback(level, line);
}

}  // namespace qxf
