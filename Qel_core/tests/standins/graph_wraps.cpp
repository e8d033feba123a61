// What the media-graph test programs put in place of the engine's log front end, its stream-reader
// table, its MP3 decoder choice and its start-up properties (the programs are linked with --wrap
// for these four): log lines are kept for the test, the other three are set by the test.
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

CoreStartProp FileDownloaderProp() {
    CoreStartProp prop{};
    prop.AppType = QEL_APP_FILE_DOWNLOADER;
    prop.RoutineTimers = 12;
    prop.DecSessions = 16;
    prop.EncSessions = 16;
    prop.SsrcRows = 8;
    return prop;
}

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

// The wrapped functions, under the names the linker gives them (--wrap=<mangled name>).
extern "C" {

void __wrap__Z11QelLogPrintiiPKcz(int module, int level, const char* format, ...) {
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

const StreamReaderApi& __wrap__Z15QelStreamReaderv() { return g_reader; }

int __wrap__Z17QelMp3DecoderIndxv() { return g_mp3Indx; }

const CoreStartProp& __wrap__Z16QelCoreStartPropv() {
    static const CoreStartProp prop = FileDownloaderProp();
    return prop;
}

}  // extern "C"
