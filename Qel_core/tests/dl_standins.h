// Link-time stand-ins for the engine modules the file downloader's unit tests do not exercise:
// the log, the routine module's start-up properties, the plug-in tables, the media graph and the
// encoder core. The stream-reader table is the test's own.
#pragma once

#include "QelApi.h"

StreamReaderApi& TestStreamReader();
// Builds the layer's tables once (module memory for the units under test).
void EnsureLayerTables();
// A temporary folder removed at the end of the test.
#include <string>
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
};
void WriteFile(const std::string& path, size_t size, char fill = 'x');
std::string ReadFileText(const std::string& path);
bool Exists(const std::string& path);
