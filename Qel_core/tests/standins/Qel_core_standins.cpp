// Link-time stand-ins for the engine pieces the media-graph tests need that live in other units
// (log, routine properties, plug-in tables, engine helpers). Only the tests link them.
#include "graph_standins.h"

#include "Qel_core_entry.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_plugin.h"
#include "Qel_core_routine.h"
#include "RawPackState.h"
#include "vos.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <strings.h>

CodecTableType CodecTable;
ContainerTableType ContainerTable;

namespace {
std::mutex g_logLock;
std::vector<std::string> g_log;
StreamReaderApi g_reader{};
int g_mp3Indx = 0;
uint32_t g_httpStep = 0xFFFFFFFFu;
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

RawPack* CreateRawPack(uint32_t module, uint32_t attrWord) {
    if (!IsEngineModule(module) || CheckPackAttribute(attrWord) != 0) return nullptr;
    auto* pack = static_cast<RawPack*>(VOS_MemAlloc(module, 1, sizeof(RawPack)));
    if (!pack) return nullptr;
    std::memset(pack, 0, sizeof(RawPack));
    if (((attrWord >> 16) & 7u) == 1) {
        const uint32_t size = ((attrWord >> 8) & 0xFu) == 1 ? 409600u : 65536u;
        auto* data = static_cast<uint8_t*>(VOS_MemAlloc(module, 1, size));
        if (!data) {
            VOS_MemFree(module, pack);
            return nullptr;
        }
        std::memset(data, 0, size);
        pack->Data = data;
        pack->Capacity = size;
    }
    UpdatePackState(pack);
    return pack;
}

int FreeRawPack(uint32_t module, RawPack* pack) {
    if (!IsEngineModule(module) || !pack) return 252;
    if (pack->Data) VOS_MemFree(module, pack->Data);
    VOS_MemFree(module, pack);
    return 0;
}

int CheckAttribute(uint32_t word) {
    const uint32_t media = (word >> 8) & 0xFu;
    const uint32_t session = (word >> 24) & 0xFu;
    const uint32_t entry = word & 0xFu;
    if (media < 1 || media > 3) return 1;
    if (session != 1 && session != 2) return 3;
    if (entry > 1) return 4;
    return 0;
}

int CheckPackAttribute(uint32_t word) {
    const uint32_t media = (word >> 8) & 0xFu;
    const uint32_t entry = word & 0xFu;
    const uint32_t mode = (word >> 16) & 7u;
    if (media < 1 || media > 3) return 1;
    if (entry < 1 || entry > 7) return 6;
    if (mode != 1 && mode != 2) return 5;
    return 0;
}

bool IsEngineModule(uint32_t module) { return module >= 8 && module <= 11; }

uint32_t QelRandom32() {
    static std::mt19937 gen(12345);
    return static_cast<uint32_t>(gen());
}

namespace {
const char* ExtOf(const char* text) {
    const char* dot = std::strrchr(text, '.');
    return dot ? dot + 1 : "";
}
}  // namespace

int IsWmFile(const char* text) {
    if (!text) return 0;
    if (std::strstr(text, "://")) return 1;
    const char* ext = ExtOf(text);
    return strcasecmp(ext, "wma") == 0 || strcasecmp(ext, "asx") == 0 || strcasecmp(ext, "wmv") == 0 ||
           strcasecmp(ext, "asf") == 0;
}

int IsOggFile(const char* text) { return text && strcasecmp(ExtOf(text), "ogg") == 0; }

void FilterFileName(char* text) {
    if (!text) return;
    static const char kSet[] = "\\/:*?\"<>|.";
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (!std::strchr(kSet, *in)) *out++ = *in;
    }
    *out = '\0';
}

int UpdateAsfIndexInfo(const AsfIndexInfo* current, AsfIndexInfo* kept) {
    if (!current || !kept) return 253;
    const uint32_t packets = current->DataPacketCount;
    const uint32_t play = current->PlayDurationMs;
    kept->DataPacketCount = packets;
    kept->PlayDurationMs = play;
    return 0;
}

int IsStreamReaderReady(const StreamReaderApi& api) {
    return api.Module && api.FilterCreate && api.FilterRead && api.FilterDelete && api.FilterReset &&
           api.PlaylistRegTrace && api.PlaylistCreate && api.PlaylistDestroy && api.PlaylistFindNextItem;
}

uint32_t ReadNetHttpEntry(uintptr_t handle, RawPack* pack, uint32_t wanted, void* context, RawPack* entryPack,
                          uint32_t step, uint8_t* outCode) {
    if (!outCode) return 0;
    if (!handle || !pack || !pack->Data || wanted == 0 || !context || !g_reader.FilterRead) {
        *outCode = 252;
        return 0;
    }
    *outCode = 0;
    if (step == g_httpStep) return MovePackBytes(pack, entryPack, wanted);
    g_httpStep = step;
    StreamOpenRecord* open = &static_cast<NetHttpEntryBody*>(context)->Open;
    uint32_t room = pack->Capacity - pack->Length;
    if (room > 8192) room = 8192;
    const int got = g_reader.FilterRead(reinterpret_cast<void*>(handle), open, pack->Data + pack->Length, static_cast<int>(room));
    if (got <= 0) return 0;
    pack->Length += static_cast<uint32_t>(got);
    UpdatePackState(pack);
    return static_cast<uint32_t>(got);
}
