// Link-time stand-ins of the engine's log front end and start-up settings for the media-graph
// tests: log lines are kept, and the stream-reader table and the MP3 decoder choice are set by
// the test. Only the tests link them.
#include "graph_standins.h"

#include "Qel_core_log.h"
#include "Qel_core_routine.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logLock;
std::vector<std::string> g_log;
StreamReaderApi g_reader{};
int g_mp3Indx = 0;
}  // namespace

namespace standins {

std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lock(g_logLock);
    return g_log;
}

void ClearLog() {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_log.clear();
}

bool LogHas(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_logLock);
    for (const std::string& line : g_log) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

void SetStreamReader(const StreamReaderApi& api) { g_reader = api; }
void SetMp3DecoderIndx(int value) { g_mp3Indx = value; }

}  // namespace standins

void QelLogPrint(int module, int level, const char* format, ...) {
    if (!format) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_log.size() > 20000) g_log.erase(g_log.begin(), g_log.begin() + 10000);
    g_log.push_back(std::to_string(module) + ":" + std::to_string(level) + ":" + text);
}

void QelPluginTrace(int level, const char* text) { QelLogPrint(8, level, "%s", text); }
void QelCodeInfoRelay(CodeInfo*) {}

const StreamReaderApi& QelStreamReader() { return g_reader; }
int QelAllotMethod() { return 0; }
int QelMp3DecoderIndx() { return g_mp3Indx; }
