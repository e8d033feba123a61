/*
 * Gives the downloader's tests fixed answers in place of the engine, plus helpers for files and
 * temporary folders. Creators return null and write a code through their out pointer, while most
 * other calls return zero or null and touch nothing. The reader table is shared state: a test
 * fills it through one accessor and the code under test reads the same object through the other.
 */
#include "dl_standins.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "Qel_core_dl_graph.h"
#include "Qel_core_log.h"
#include "Qel_core_plugin.h"
#include "Qel_core_routine.h"

CodecTableType CodecTable;
ContainerTableType ContainerTable;

// The function-local static starts zeroed and lives until exit, so entries set by one test stay
// set for the next in the same process.
StreamReaderApi& TestStreamReader() {
    static StreamReaderApi api{};
    return api;
}
const StreamReaderApi& QelStreamReader() { return TestStreamReader(); }
int QelAllotMethod() { return 1; }
int QelMp3DecoderIndx() { return 0; }
void QelLogPrint(int, int, const char*, ...) {}

int QelCoreStartFileDownload(uint32_t, const SourceNode*, const FileDownloadParams*) { return 0; }
int QelCoreStopFileDownload(uint32_t) { return 0; }
int QelCoreGetDownloadFileInfo(const SourceRecord*) { return 0; }

// The code is written through c unchecked, so callers must pass a valid pointer; the null return
// paired with 194 drives the caller down its failure path.
EntryNode* CreateOneEntry(int, uint32_t, uint32_t, uint8_t* c, const SourceRecord*, void*) { *c = 194; return nullptr; }
int DeleteEntryList(int, EntryNode*) { return 0; }
ExitNode* CreateOneExit(int, uint32_t, int, uint8_t* c, const SourceRecord*, const ExitSetting*) { *c = 250; return nullptr; }
int DeleteExitList(int, ExitNode*) { return 0; }
Entity* CreateOneEntity(int, uint32_t, EntryNode*, ExitNode*, const CodecSet*, uint8_t* c) { *c = 196; return nullptr; }
CodecState* EntityCodecHandle(Entity*) { return nullptr; }
ExitNode* EntityExits(Entity*) { return nullptr; }
EntryNode* EntityEntries(Entity*) { return nullptr; }
void EntitySetTagNode(Entity*, TagNode*) {}
const char* ExitPath(const ExitNode*) { return nullptr; }
CoreCB* InitOneCB(int) { return nullptr; }
int DeInitOneCB(CoreCB*) { return 0; }
EncSession* CoreCBFirstEncSession(const CoreCB*) { return nullptr; }
void CoreCBSetFirstEncSession(CoreCB*, EncSession*) {}
EncSession* Qel_CreateOneEncSession(const uint8_t*, uint32_t, Entity*, CoreCB*, uint8_t* c, uint16_t) { *c = 213; return nullptr; }
int Qel_DeleteOneEncSession(EncSession*) { return 0; }
int StartOneEncSession(EncSession*) { return 0; }
int QEL_SetEncSessionStatus(EncSession*, uint32_t) { return 0; }
int QEL_DelEntityOnEncSession(Entity*, EncSession*) { return 0; }
Entity* EncSessionFirstEntity(EncSession*) { return nullptr; }
EncSession* EncSessionNext(EncSession*) { return nullptr; }
const CoreCB* EncSessionCB(EncSession*) { return nullptr; }
uint64_t EncSessionOctets(EncSession*) { return 0; }
uint32_t EncSessionSeconds(EncSession*) { return 0; }
void EncSessionMarkSegment(EncSession*, int, uint64_t, uint32_t) {}
int QelEncLock(uint32_t) { return 0; }
void QelEncUnlock() {}
int SubGetSessionName(int, uint8_t name[4]) { std::memset(name, 0, 4); return 0; }
// A constant keeps runs repeatable, but two draws are always equal, so a test can't rely on
// distinct values.
uint32_t QelRandom32() { return 12345; }

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include "v_base.h"

void EnsureLayerTables() {
    // The static's initializer runs once even with concurrent callers, and the tables are built
    // before the started flag is set.
    static bool built = [] {
        VOS_BuildTables();
        VOS_SetStartedFlag(1);
        return true;
    }();
    (void)built;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array.
    char templ[] = "/tmp/qeldl.XXXXXX";
    path = mkdtemp(templ);
}
TempDir::~TempDir() { std::filesystem::remove_all(path); }

void WriteFile(const std::string& path, size_t size, char fill) {
    std::ofstream out(path, std::ios::binary);
    // Parentheses select the count-and-character constructor: size 3 with 'x' gives "xxx", and
    // size 0 leaves an empty file.
    std::string data(size, fill);
    out << data;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that can't be opened yields an empty string, the same result as an empty file.
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }
