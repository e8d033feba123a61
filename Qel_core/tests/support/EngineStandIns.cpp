// Link-time stand-ins of the engine's log front end and start-up settings, for test programs that
// exercise engine units without the engine's start. Log lines are kept for the test to read.
#include "RecordedLog.h"

#include "Qel_core_log.h"
#include "Qel_core_routine.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<RecordedLine> g_lines;

}  // namespace

std::vector<RecordedLine> RecordedLogLines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

void ClearRecordedLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

void QelLogPrint(int module, int level, const char* format, ...) {
    if (!format || module < QEL_MODULE_ROUTINE || module > QEL_MODULE_LOG) return;
    char text[65536];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({module, level, text});
}

void QelPluginTrace(int level, const char* text) { QelLogPrint(QEL_MODULE_ROUTINE, level, "%s", text ? text : ""); }

void QelCodeInfoRelay(CodeInfo*) {}

const StreamReaderApi& QelStreamReader() {
    static const StreamReaderApi none{};
    return none;
}

int QelAllotMethod() { return 0; }

int QelMp3DecoderIndx() { return 0; }
