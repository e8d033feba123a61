/*
 * Works on the reader table that QelStreamReader returns, so entries a test sets are seen by
 * engine code reading through that call. The remaining helpers prepare the layer and handle files
 * on disk.
 */
#include "dl_test_support.h"

#include "Qel_core_routine.h"
#include "v_base.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// The engine keeps the start record's table; a unit test without an engine start fills it itself.
StreamReaderApi& TestStreamReader() { return const_cast<StreamReaderApi&>(QelStreamReader()); }

void EnsureLayerTables() {
    static bool built = [] {
        VOS_BuildTables();
        VOS_SetStartedFlag(1);
        return true;
    }();
    (void)built;
}

// The folder exists once construction ends, and its whole tree goes with the object, so files
// needed later must be read before then.
TempDir::TempDir() {
    char templ[] = "/tmp/qeldl.XXXXXX";
    path = mkdtemp(templ);
}
TempDir::~TempDir() { std::filesystem::remove_all(path); }

void WriteFile(const std::string& path, size_t size, char fill) {
    // Opening truncates, so an existing file is replaced.
    std::ofstream out(path, std::ios::binary);
    std::string data(size, fill);
    out << data;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }
