// What the file downloader's unit tests share: the engine's stream-reader table (set by the test
// as the start would), the layer's tables, a temporary folder and small file helpers.
#pragma once

#include "QelApi.h"

#include <cstddef>
#include <string>

StreamReaderApi& TestStreamReader();
// Builds the layer's tables once (module memory for the units under test).
void EnsureLayerTables();
// A temporary folder removed at the end of the test.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
};
void WriteFile(const std::string& path, size_t size, char fill = 'x');
std::string ReadFileText(const std::string& path);
bool Exists(const std::string& path);
