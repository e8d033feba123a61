// One download through the engine, as the GUI makes it:
//   engine_fetch URL DEST SEGMENTS
//   engine_fetch --icy-title URL OUTFOLDER SECONDS
// libQxfilter01.so and the stream reader libQxfilter03.so are loaded by name from the program
// folder, the reader's table goes in the start record, the callbacks are registered and one job
// is started.
// A file download awaits the job's result callback; exit status 0 when the result is 0. Prints
// "engine-finish-ms N": milliseconds from the first 100 % progress to the result callback (the
// join of the segments and the closing of the output).
// A recording (--icy-title) divides an ICY stream by title into OUTFOLDER (the engine makes the
// station's folder in it; the MP3 plug-in libQxcodec00.so must be in the program folder),
// cancels the job SECONDS seconds after the start was asked and awaits the stop callback; exit
// status 0 when the job started and stopped on the cancel.
//   engine_fetch --list URLFILE OUTFOLDER
// downloads every URL of URLFILE (one a line) in one job, one source after the other, into
// OUTFOLDER (one task each, output names from the URLs) and awaits the job's result callback;
// exit status 0 when the last result is 0 (the caller checks the files).
#include "QelExports.h"
#include "loader.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    std::mutex mutex;
    std::condition_variable cv;
    int startCalls = 0;
    int startResult = -1;
    int results = 0;
    int lastResult = -1;
    int stopCalls = 0;
    bool full = false;
    Clock::time_point fullAt{};
    Clock::time_point resultAt{};
};

Watch g_watch;

int OnStatus(int, const void* record) {
    DownloadStatus st;
    std::memcpy(&st, record, sizeof st);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    if (st.Percent >= 100 && !g_watch.full) {
        g_watch.full = true;
        g_watch.fullAt = Clock::now();
    }
    return 0;
}

int OnStart(int, const void* record) {
    int32_t result;
    std::memcpy(&result, record, sizeof result);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.startCalls;
    g_watch.startResult = result;
    g_watch.cv.notify_all();
    return 0;
}

int OnResult(int, int result) {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.results;
    g_watch.lastResult = result;
    g_watch.resultAt = Clock::now();
    g_watch.cv.notify_all();
    return 0;
}

int OnStop(int, const void*) {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.stopCalls;
    g_watch.cv.notify_all();
    return 0;
}

int OnQuiet(int, const void*) { return 0; }
int OnNotify(int, const void*) { return 0; }

template <typename Fn>
Fn Bind(void* library, const char* name) {
    Fn fn = library ? loader::Bind<Fn>(library, name) : nullptr;
    if (!fn) std::fprintf(stderr, "engine_fetch: missing entry point %s\n", name);
    return fn;
}

}  // namespace

int main(int argc, char** argv) {
    const bool recording = argc == 5 && std::strcmp(argv[1], "--icy-title") == 0;
    const bool list = argc == 4 && std::strcmp(argv[1], "--list") == 0;
    if (argc != 4 && !recording) {
        std::fprintf(stderr, "usage: engine_fetch URL DEST SEGMENTS\n"
                             "       engine_fetch --icy-title URL OUTFOLDER SECONDS\n"
                             "       engine_fetch --list URLFILE OUTFOLDER\n");
        return 2;
    }
    const std::string url = argv[recording || list ? 2 : 1];
    const std::string dest = argv[recording || list ? 3 : 2];
    const int segments = recording || list ? 1 : std::atoi(argv[3]);
    std::vector<std::string> urls;
    if (list) {
        std::ifstream in(url);
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            if (line.size() >= QEL_TEXT_SIZE) {
                std::fprintf(stderr, "engine_fetch: URL too long\n");
                return 2;
            }
            urls.push_back(line);
        }
        if (urls.empty()) {
            std::fprintf(stderr, "engine_fetch: no URL in %s\n", url.c_str());
            return 2;
        }
    } else {
        urls.push_back(url);
    }
    const int seconds = recording ? std::atoi(argv[4]) : 0;
    if (dest.size() >= QEL_TEXT_SIZE || url.size() >= QEL_TEXT_SIZE) {
        std::fprintf(stderr, "engine_fetch: path or URL too long\n");
        return 2;
    }
    std::string reason;
    void* engine = loader::Load("Qxfilter01.dll", &reason);
    if (!engine) {
        std::fprintf(stderr, "engine_fetch: %s\n", reason.c_str());
        return 2;
    }
    void* reader = loader::Load("Qxfilter03.dll", &reason);
    if (!reader) {
        std::fprintf(stderr, "engine_fetch: %s\n", reason.c_str());
        return 2;
    }
#define ENGINE(name) Bind<decltype(&name)>(engine, #name)
    CoreStartRecord record{};
    StreamReaderApi& api = record.StreamReader;
    api.Module = reader;
    api.PlaylistCreate = Bind<Playlist_CreateFn>(reader, "Playlist_Create");
    api.PlaylistDestroy = Bind<Playlist_DestroyFn>(reader, "Playlist_Destroy");
    api.PlaylistFindNextItem = Bind<Playlist_FindNextItemFn>(reader, "Playlist_FindNextItem");
    api.PlaylistRegTrace = Bind<Playlist_RegTraceFn>(reader, "Playlist_RegTrace");
    api.FilterCreate = Bind<Filter_CreateFn>(reader, "Filter_Create");
    api.FilterRead = Bind<Filter_ReadFn>(reader, "Filter_Read");
    api.FilterDelete = Bind<Filter_DeleteFn>(reader, "Filter_Delete");
    api.FilterReset = Bind<Filter_ResetFn>(reader, "Filter_Reset");
    api.FilterRegGetAuthInfo = Bind<Filter_RegGetAuthInfoFn>(reader, "Filter_RegGetAuthInfo");
    api.FilterRegGetVADInfo = Bind<Filter_RegGetVADInfoFn>(reader, "Filter_RegGetVADInfo");
    record.AllotMethod = 1;
    const char* logEnv = std::getenv("ENGINE_FETCH_LOG");
    const std::string log = logEnv ? logEnv : "/dev/null";
    std::memcpy(record.LogFilePath, log.data(), std::min(log.size(), sizeof record.LogFilePath - 1));

    ENGINE(Qel_FileDownloadRegStatusCallBack)(0, OnStatus);
    ENGINE(Qel_FileDownloadRegStartCallBack)(0, OnStart);
    ENGINE(Qel_FileDownloadRegResultCallback)(0, OnResult);
    ENGINE(Qel_FileDownloadRegLoadCallBack)(0, OnQuiet);
    ENGINE(Qel_FileDownloadRegStopCallBack)(0, OnStop);
    ENGINE(Qel_FileDownloadRegCurrentInfoCallBack)(0, OnQuiet);
    if (ENGINE(Qel_StartCore)(19, 3, &record, OnNotify, QEL_VERSION_TEXT) != 16) {
        std::fprintf(stderr, "engine_fetch: the engine did not start\n");
        return 2;
    }

    auto params = std::make_unique<FileDownloadParams>();
    std::memset(params.get(), 0, sizeof *params);
    if (recording || list) {
        params->OutputMode = 1;
        params->Dest.Mode1.FolderLength = static_cast<int32_t>(dest.size());
        std::memcpy(params->Dest.Mode1.OutputFolder, dest.data(), dest.size());
        if (recording) params->Exit.DivideFileMethod = QEL_DIVIDE_BY_TITLE;
    } else {
        params->OutputMode = 0;
        params->DestPathLength = static_cast<int32_t>(dest.size());
        std::memcpy(params->Dest.DestPath, dest.data(), dest.size());
    }
    params->Speed = 100;
    params->SegmentsAllowed = segments > 1 ? 1 : 0;
    params->MaxSubTaskNum = static_cast<uint16_t>(segments);
    params->MaxBandwidthIndex = 10;

    // The job's sources, chained in list order.
    std::vector<std::unique_ptr<SourceNode>> sources;
    for (const std::string& u : urls) {
        auto node = std::make_unique<SourceNode>();
        std::memset(node.get(), 0, sizeof *node);
        std::memcpy(node->Source.Text, u.data(), u.size());
        node->Source.TextLength = static_cast<int32_t>(u.size());
        if (!sources.empty()) sources.back()->Next = node.get();
        sources.push_back(std::move(node));
    }
    SourceNode& source = *sources.front();

    int rc = 2;
    const auto patience = std::chrono::seconds(600);
    const auto stopAt = Clock::now() + std::chrono::seconds(seconds);
    if (ENGINE(Qel_FileDownloadStart)(1, &source, params.get()) != 0) {
        std::fprintf(stderr, "engine_fetch: the start was refused\n");
    } else if (recording) {
        bool running = false;
        {
            std::unique_lock<std::mutex> lock(g_watch.mutex);
            if (!g_watch.cv.wait_for(lock, patience, [] { return g_watch.startCalls > 0; })) {
                std::fprintf(stderr, "engine_fetch: no start callback\n");
            } else if (g_watch.startResult != 0) {
                std::fprintf(stderr, "engine_fetch: start failed: %d\n", g_watch.startResult);
            } else {
                running = true;
                // A live stream has no end: a result before the time is up is a failure.
                if (g_watch.cv.wait_until(lock, stopAt, [] { return g_watch.results > 0; })) {
                    std::fprintf(stderr, "engine_fetch: the recording ended early: result %d\n", g_watch.lastResult);
                    running = false;
                }
            }
        }
        // The cancel is made without the lock: the engine may call back from within it.
        if (running && ENGINE(Qel_FileDownloadCancel)(1) != 0) {
            std::fprintf(stderr, "engine_fetch: the cancel was refused\n");
        } else if (running) {
            std::unique_lock<std::mutex> lock(g_watch.mutex);
            if (g_watch.cv.wait_for(lock, patience, [] { return g_watch.stopCalls > 0; })) rc = 0;
            else std::fprintf(stderr, "engine_fetch: no stop callback\n");
        }
    } else {
        std::unique_lock<std::mutex> lock(g_watch.mutex);
        if (!g_watch.cv.wait_for(lock, patience, [] { return g_watch.startCalls > 0; })) {
            std::fprintf(stderr, "engine_fetch: no start callback\n");
        } else if (g_watch.startResult != 0) {
            std::fprintf(stderr, "engine_fetch: start failed: %d\n", g_watch.startResult);
        } else if (!g_watch.cv.wait_for(lock, patience, [] { return g_watch.results > 0; })) {
            std::fprintf(stderr, "engine_fetch: no result callback\n");
        } else {
            rc = g_watch.lastResult == 0 ? 0 : 1;
            if (rc != 0) std::fprintf(stderr, "engine_fetch: result %d\n", g_watch.lastResult);
            if (g_watch.full) {
                const auto ms = std::chrono::duration<double, std::milli>(g_watch.resultAt - g_watch.fullAt).count();
                std::printf("engine-finish-ms %.1f\n", ms);
            }
        }
    }
    ENGINE(Qel_EndCore)();
    return rc;
}
