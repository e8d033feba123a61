// The boundary between the Windows Media runtime's front (WmRuntime.cpp, linked into the plug-in)
// and its FFmpeg side (WmRuntimeFfmpeg.cpp, the library libwmruntime_ffmpeg.so).
//
// The front loads the library the first time a reader or writer opens, so a process that never
// reads or writes Windows Media never maps FFmpeg. Both sides are built together by one
// toolchain, so the table passes this layer's own C++ types; its version guards against a stale
// library in the program folder.
#pragma once

#include "WmRuntime.h"

namespace wmrt {

struct BackendReader;  // opaque on the front's side
struct BackendWriter;

constexpr int kBackendVersion = 1;

struct Backend {
    int version;
    BackendReader* (*newReader)(const std::atomic<bool>* aborted);  // null when out of memory
    void (*deleteReader)(BackendReader*);
    Result (*readerOpen)(BackendReader*, const std::string& source, int openTimeoutMs, int stallTimeoutMs,
                         MediaFacts* facts);
    Result (*readerStart)(BackendReader*, int64_t start, int64_t duration);
    Result (*readerNext)(BackendReader*, std::vector<uint8_t>* pcm);
    BackendWriter* (*newWriter)();
    void (*deleteWriter)(BackendWriter*);
    Result (*writerOpen)(BackendWriter*, const std::string& path, PcmFormat pcm, int bitrateKbps, const Tags& tags);
    Result (*writerWrite)(BackendWriter*, const uint8_t* pcm, size_t frames);
    Result (*writerFinish)(BackendWriter*);
};

// The library's file name and its one entry point.
constexpr const char* kBackendLibrary = "libwmruntime_ffmpeg.so";
constexpr const char* kBackendEntry = "WmRuntime_Backend";
using BackendEntryFn = const Backend* (*)();

// The FFmpeg side, loaded on the first call (from the folder of the library or program that
// holds this front, then from the program folder); null when it cannot be loaded, with the
// reason in *reason.
const Backend* LoadBackend(std::string* reason = nullptr);

}  // namespace wmrt
