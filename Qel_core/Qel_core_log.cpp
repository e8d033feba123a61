// The log module (module 11) and the log front end of every engine thread.
//
// QelLogPrint filters a line by the current settings, formats it, takes credentials out of the
// URLs it holds and sends it to module 11, whose routine writes it through VtLog and hands it to
// the trace callback. Before the engine's message task exists (during the engine's start phase)
// the line is written at once by the calling thread; the writer's state is guarded by a mutex,
// so both ways are safe from any thread.
#include "Qel_core_log.h"

#include "Qel_core_app_filetranscoder.h"
#include "Qel_core_msg.h"
#include "Qel_core_routine.h"
#include "VtLogApi.h"
#include "loader.h"
#include "vos.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Lines holding this address and port are never logged.
constexpr const char* kDroppedAddress = "192.168.0.253:5000";

constexpr size_t kFormatBuffer = 65536;

// The log module's settings record. The filter words are read by every sending thread without a
// lock (a line may pass the first filter under old settings and meet the new ones in the log
// module); the writer's part is guarded by `Mutex`.
struct LogSettings {
    std::atomic<int32_t> Active{1};
    std::atomic<uint8_t> Level{255};
    std::atomic<int32_t> Module{0};
    std::atomic<int32_t> FileLogging{1};
    std::atomic<int32_t> FileOff{0};
    int32_t MaxSize = VTLOG_DEFAULT_MAX_SIZE;

    std::mutex Mutex;
    bool VtLogLoaded = false;
    void* VtLogModule = nullptr;
    CreateLogModFn CreateLogMod = nullptr;
    CoreTraceFn CoreTrace = nullptr;
    DeleteLogModFn DeleteLogMod = nullptr;
    LogTraceCallBack Trace = nullptr;
};

LogSettings g_log;

bool LevelAdmitted(int level) { return level <= static_cast<int8_t>(g_log.Level.load(std::memory_order_relaxed)); }

bool SenderAdmits(int level) { return g_log.Active.load(std::memory_order_relaxed) == 1 && LevelAdmitted(level); }

// ---------------------------------------------------------------- credentials

bool IsAuthorityEnd(char c) {
    return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' ||
           c == ')' || c == '[' || c == ']' || std::isspace(static_cast<unsigned char>(c)) || c == '\0';
}

bool IsValueEnd(char c) {
    return c == '&' || c == ';' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           std::isspace(static_cast<unsigned char>(c));
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool IsSecretName(std::string_view name) {
    static constexpr std::string_view kNames[] = {"password", "passwd", "pwd", "pass", "pw", "token",
                                                  "access_token", "auth", "apikey", "api_key", "key",
                                                  "secret", "sig", "signature", "session", "sid"};
    for (std::string_view n : kNames) {
        if (SameNoCase(name, n)) return true;
    }
    return false;
}

// Removes "user:password@" from every "scheme://" authority and replaces the values of query
// parameters that carry secrets by "***".
void ScrubCredentials(std::string& text) {
    size_t at = 0;
    while ((at = text.find("://", at)) != std::string::npos) {
        const size_t start = at + 3;
        size_t end = start;
        while (end < text.size() && !IsAuthorityEnd(text[end])) ++end;
        const size_t sign = text.rfind('@', end == start ? start : end - 1);
        if (sign != std::string::npos && sign >= start && sign < end) text.erase(start, sign + 1 - start);
        at = start;
    }
    const size_t query = text.find('?');
    if (query == std::string::npos) return;
    for (size_t i = query; i < text.size(); ++i) {
        if (text[i] != '?' && text[i] != '&' && text[i] != ';') continue;
        const size_t nameStart = i + 1;
        size_t eq = nameStart;
        while (eq < text.size() && text[eq] != '=' && !IsValueEnd(text[eq]) && text[eq] != '?') ++eq;
        if (eq >= text.size() || text[eq] != '=') continue;
        if (!IsSecretName(std::string_view(text).substr(nameStart, eq - nameStart))) continue;
        size_t valueEnd = eq + 1;
        while (valueEnd < text.size() && !IsValueEnd(text[valueEnd])) ++valueEnd;
        text.replace(eq + 1, valueEnd - eq - 1, "***");
        i = eq + 3;
    }
}

// The length of `text` cut to at most `max` bytes, never inside a UTF-8 sequence.
size_t CutLength(const std::string& text, size_t max) {
    if (text.size() <= max) return text.size();
    size_t len = max;
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
    return len;
}

// ---------------------------------------------------------------- remote text

// Titles, station names and server texts end up in log lines: control characters (C0, DEL and
// the UTF-8 forms of C1) are written as escapes so that a line stays one line and a terminal
// showing the log never acts on them. A tab stays as it is, and so does the line end that some of
// the engine's own texts carry ("... is NULL! \r\n").
void EscapeControls(std::string& text) {
    size_t lineEnd = text.size();
    while (lineEnd > 0 && (text[lineEnd - 1] == '\r' || text[lineEnd - 1] == '\n')) --lineEnd;
    auto needsEscape = [&](size_t i) {
        if (i >= lineEnd) return 0;
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return 1;
        if (c == 0xC2 && i + 1 < lineEnd) {
            const auto n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return 2;
        }
        return 0;
    };
    size_t i = 0;
    while (i < text.size() && needsEscape(i) == 0) ++i;
    if (i == text.size()) return;
    std::string out(text, 0, i);
    char escape[8];
    while (i < text.size()) {
        const int kind = needsEscape(i);
        if (kind == 1) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escape;
            i += 1;
        } else if (kind == 2) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += escape;
            i += 2;
        } else {
            out += text[i++];
        }
    }
    text.swap(out);
}

bool IsUrlEnd(char c) {
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' || c == ']' ||
           std::isspace(static_cast<unsigned char>(c));
}

// Where a UTF-8 sequence starts at or before `at`.
size_t CharStart(const std::string& text, size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// A line longer than `max` loses the middle of its longest URLs, so that what follows a URL (the
// result code of a failed step, most often) still fits. URLs are shortened down to kUrlKeep bytes;
// what is still too long is cut at the end as any other line.
void ShortenUrls(std::string& line, size_t max) {
    constexpr size_t kUrlKeep = 96;
    constexpr size_t kTailKeep = 32;
    constexpr std::string_view kGap = "...";
    while (line.size() > max) {
        size_t bestStart = 0, bestLength = 0;
        for (size_t at = line.find("://"); at != std::string::npos; at = line.find("://", at + 3)) {
            size_t start = at;
            while (start > 0 && std::isalpha(static_cast<unsigned char>(line[start - 1]))) --start;
            if (start == at) continue;
            size_t end = at + 3;
            while (end < line.size() && !IsUrlEnd(line[end])) ++end;
            if (end - start > bestLength) {
                bestStart = start;
                bestLength = end - start;
            }
        }
        if (bestLength <= kUrlKeep) return;
        const size_t excess = line.size() - max;
        const size_t target = std::max(kUrlKeep, bestLength > excess + kGap.size() ? bestLength - excess - kGap.size() : 0);
        // Keep the URL's head (scheme, server, start of the path) and its last bytes.
        const size_t tailFrom = CharStart(line, bestStart + bestLength - kTailKeep);
        const size_t tailLength = bestStart + bestLength - tailFrom;
        const size_t headTo = CharStart(line, bestStart + target - tailLength - kGap.size());
        line.replace(headTo, tailFrom - headTo, kGap);
    }
}

// ---------------------------------------------------------------- writing

// The log module's filter and output: VtLog first, then the trace callback.
void WriteLine(int module, int level, const char* text) {
    LogTraceCallBack trace = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_log.Mutex);
        const int32_t selected = g_log.Module.load(std::memory_order_relaxed);
        if (selected != 0 && selected != module) return;
        if (!LevelAdmitted(level)) return;
        if (g_log.Active.load(std::memory_order_relaxed) != 1) return;
        if (g_log.FileLogging.load(std::memory_order_relaxed) == 1 && g_log.FileOff.load(std::memory_order_relaxed) != 1 &&
            g_log.VtLogLoaded && g_log.CoreTrace) {
            g_log.CoreTrace(text);
        }
        trace = g_log.Trace;
    }
    if (trace) trace(text);
}

// Writes straight into the file, past the filters (start and close lines).
void WriteToFileLocked(const char* text) {
    if (g_log.VtLogLoaded && g_log.CoreTrace) g_log.CoreTrace(text);
}

void SendLine(int module, int level, const std::string& text) {
    const size_t len = CutLength(text, QEL_LOG_TEXT_MAX);
    // Until the engine's message task exists the sender writes the line itself.
    if (VOS_GetPidTask(QEL_MODULE_LOG) == VOS_INVALID_TASK) {
        WriteLine(module, level, text.substr(0, len).c_str());
        return;
    }
    auto* msg = QelNewMsg<QelLogLineMsg>(static_cast<uint32_t>(module), QEL_MODULE_LOG, QelMsg_LogLine);
    if (!msg) return;
    msg->Module = module;
    msg->Level = level;
    msg->Length = static_cast<int32_t>(len);
    std::memcpy(msg->Text, text.data(), len);
    msg->Text[len] = '\0';
    QelSendMsg(static_cast<uint32_t>(module), msg);
}

// Formats into a bounded buffer: most lines fit a small one; a longer line is formatted again
// into one of at most 65536 bytes and cut there.
void FormatAndSend(int module, int level, const char* format, va_list args) {
    char small[1024];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    std::string line;
    if (static_cast<size_t>(n) < sizeof small) {
        line.assign(small, static_cast<size_t>(n));
    } else {
        line.assign(std::min(static_cast<size_t>(n) + 1, kFormatBuffer), '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(line.size() - 1);
    }
    va_end(again);
    if (line.find(kDroppedAddress) != std::string::npos) return;
    ScrubCredentials(line);
    EscapeControls(line);
    ShortenUrls(line, QEL_LOG_TEXT_MAX);
    SendLine(module, level, line);
}

uint8_t PostSettings(int32_t active, uint8_t level, int32_t module) {
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelLogSettingsMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_LOG, QelMsg_LogSettings);
    if (!msg) return QEL_OUT_OF_MEMORY;
    msg->Active = active;
    msg->Level = level;
    msg->Module = module;
    msg->FileLogging = 1;
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

}  // namespace

void QelLogPrint(int module, int level, const char* format, ...) {
    if (!format || module < QEL_MODULE_ROUTINE || module > QEL_MODULE_LOG) return;
    if (!SenderAdmits(level)) return;
    va_list args;
    va_start(args, format);
    FormatAndSend(module, level, format, args);
    va_end(args);
}

void QelPluginTrace(int level, const char* text) {
    if (!text) return;
    QelLogPrint(QEL_MODULE_ROUTINE, level, "%s", text);
}

void QelCodeInfoRelay(CodeInfo* info) {
    if (!info) return;
    Qel_ReportsCodeInfo(info);
}

uint8_t QelCoreSetLogParams(const CoreLogParams* params) {
    if (!params) return QEL_NULL_POINTER;
    int32_t active;
    uint8_t level;
    int32_t selector;
    std::memcpy(&active, reinterpret_cast<const uint8_t*>(params) + offsetof(CoreLogParams, Active), sizeof active);
    std::memcpy(&level, reinterpret_cast<const uint8_t*>(params) + offsetof(CoreLogParams, Level), sizeof level);
    std::memcpy(&selector, reinterpret_cast<const uint8_t*>(params) + offsetof(CoreLogParams, Module), sizeof selector);
    int32_t module = 0;
    switch (selector) {
        case 1: module = QEL_MODULE_ROUTINE; break;
        case 2: module = QEL_MODULE_DEC; break;
        case 3: module = QEL_MODULE_ENC; break;
        case 4: module = QEL_MODULE_CAPTURE; break;
        case 5: module = QEL_MODULE_PLAYBACK; break;
        default: module = 0; break;
    }
    return PostSettings(active == 1 ? 1 : 0, level, module);
}

uint8_t QelCoreRegLogTrace(LogTraceCallBack callback) {
    if (!QelEngineRunning()) return QEL_RESOURCE_UNAVAILABLE;
    auto* msg = QelNewMsg<QelLogTraceMsg>(QEL_MODULE_ROUTINE, QEL_MODULE_LOG, QelMsg_LogTrace);
    if (!msg) return QEL_OUT_OF_MEMORY;
    msg->Callback = callback;
    if (QelSendMsg(QEL_MODULE_ROUTINE, msg) != VOS_OK) {
        QelLogPrint(QEL_MODULE_ROUTINE, QEL_LOG_ERROR, "ERROR: Sendmsg failed!  %s(%u)", __FILE_NAME__, __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

void QelCoreLogMsgHandler(VOS_MsgHeader* header) {
    if (!header || header->ulRecvNode != VOS_LocalNodeId || header->ulRecvPid != QEL_MODULE_LOG) return;
    switch (QelMsgTypeOf(header)) {
        case QelMsg_LogLine: {
            const auto* msg = QelMsgAs<QelLogLineMsg>(header);
            if (!msg) return;
            char text[QEL_LOG_TEXT_MAX + 1];
            const int32_t length = msg->Length;
            const size_t len = std::min(static_cast<size_t>(std::max(length, 0)), QEL_LOG_TEXT_MAX);
            std::memcpy(text, msg->Text, len);
            text[len] = '\0';
            WriteLine(msg->Module, msg->Level, text);
            return;
        }
        case QelMsg_LogSettings: {
            const auto* msg = QelMsgAs<QelLogSettingsMsg>(header);
            if (!msg) return;
            std::lock_guard<std::mutex> lock(g_log.Mutex);
            g_log.Active.store(msg->Active, std::memory_order_relaxed);
            g_log.Level.store(msg->Level, std::memory_order_relaxed);
            g_log.Module.store(msg->Module, std::memory_order_relaxed);
            g_log.FileLogging.store(msg->FileLogging, std::memory_order_relaxed);
            g_log.FileOff.store(msg->FileOff, std::memory_order_relaxed);
            return;
        }
        case QelMsg_LogTrace: {
            const auto* msg = QelMsgAs<QelLogTraceMsg>(header);
            if (!msg) return;
            std::lock_guard<std::mutex> lock(g_log.Mutex);
            g_log.Trace = msg->Callback;
            return;
        }
        default:
            return;
    }
}

uint8_t QelCoreLogInit() {
    {
        std::lock_guard<std::mutex> lock(g_log.Mutex);
        g_log.Active.store(1);
        g_log.Level.store(255);
        g_log.Module.store(0);
        g_log.FileLogging.store(1);
        g_log.FileOff.store(0);
        g_log.MaxSize = VTLOG_DEFAULT_MAX_SIZE;
        g_log.Trace = nullptr;
    }

    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(g_log.Mutex);
        if (!g_log.VtLogLoaded) {
            void* module = loader::Load("VtLog.dll");
            auto create = loader::Bind<CreateLogModFn>(module, "CreateLogMod");
            auto trace = loader::Bind<CoreTraceFn>(module, "CoreTrace");
            auto remove = loader::Bind<DeleteLogModFn>(module, "DeleteLogMod");
            VtLogRecord record{};
            const char* path = QelCoreStartProp().LogFilePath;
            const size_t pathLength = strnlen(path, sizeof QelCoreStartProp().LogFilePath);
            std::memcpy(record.Path, path, pathLength);
            record.PathLength = static_cast<int32_t>(pathLength);
            record.MaxSize = g_log.MaxSize;
            record.Mark = VTLOG_RECORD_MARK;
            if (module && create && trace && remove && create(&record) == 0) {
                g_log.VtLogModule = module;
                g_log.CreateLogMod = create;
                g_log.CoreTrace = trace;
                g_log.DeleteLogMod = remove;
                g_log.VtLogLoaded = true;
                char line[128];
                std::snprintf(line, sizeof line, "Corvasso %s is starting...", QEL_VERSION_TEXT);
                WriteToFileLocked(line);
                std::snprintf(line, sizeof line, "Allot memory method: %d", QelAllotMethod());
                WriteToFileLocked(line);
            } else {
                loader::Unload(module);
            }
        }
        ready = g_log.VtLogLoaded;
    }
    if (!ready) {
        QelLogPrint(QEL_MODULE_LOG, QEL_LOG_ERROR, "Error(QelCoreLogInit): QelInitTxtLogDll failed! %s(%u)", __FILE_NAME__,
                    __LINE__);
        return QEL_FAILED;
    }
    return QEL_OK;
}

uint32_t QelCoreLogInitEntrance(uint32_t stage) {
    if (stage != 0) return 0;
    if (QelCoreLogInit() == QEL_OK)
        QelLogPrint(QEL_MODULE_LOG, QEL_LOG_KEY, "CORE_LOG---> QelCoreLogInitEntrance OK! %s(%u)", __FILE_NAME__, __LINE__);
    else
        QelLogPrint(QEL_MODULE_LOG, QEL_LOG_ERROR, "CORE_LOG---> QelCoreLogInitEntrance error! %s(%u)", __FILE_NAME__,
                    __LINE__);
    // The module starts without file logging as well.
    return 0;
}

void QelCoreLogClose() {
    std::lock_guard<std::mutex> lock(g_log.Mutex);
    if (!g_log.VtLogLoaded) return;
    WriteToFileLocked("Closing...");
    if (g_log.DeleteLogMod) g_log.DeleteLogMod();
    loader::Unload(g_log.VtLogModule);
    g_log.VtLogModule = nullptr;
    g_log.CreateLogMod = nullptr;
    g_log.CoreTrace = nullptr;
    g_log.DeleteLogMod = nullptr;
    g_log.VtLogLoaded = false;
}

int QelLogFileReady() {
    std::lock_guard<std::mutex> lock(g_log.Mutex);
    return g_log.VtLogLoaded ? 1 : 0;
}
