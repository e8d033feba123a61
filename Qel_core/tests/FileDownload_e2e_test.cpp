// Downloads end to end, as the GUI makes them: libQxfilter01.so and the stream reader
// libQxfilter03.so loaded by name from the program folder, the reader's table handed to the
// engine in the start record, the download callbacks registered, a job started and its result
// callback awaited. The files come from nginx on 127.0.0.1 (tests/peers/nginx-peer).
#include "QelExports.h"
#include "loader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr auto kPatience = std::chrono::seconds(120);

void* Library(const char* name) {
    std::string reason;
    void* h = loader::Load(name, &reason);
    if (!h) ADD_FAILURE() << reason;
    return h;
}

template <typename Fn>
Fn Bind(void* library, const char* name) {
    Fn fn = library ? loader::Bind<Fn>(library, name) : nullptr;
    if (!fn) ADD_FAILURE() << "missing entry point " << name;
    return fn;
}

void* Engine() {
    static void* h = Library("Qxfilter01.dll");
    return h;
}

#define QEL_BIND(name) Bind<decltype(&name)>(Engine(), #name)

// What the callbacks saw of one job.
struct JobWatch {
    std::mutex mutex;
    std::condition_variable cv;
    int results = 0;
    int lastResult = -1;
    int maxPercent = -1;
    int statusCalls = 0;
    int startCalls = 0;
    int startResult = -1;
};

JobWatch g_watch;

int OnStatus(int, const void* record) {
    DownloadStatus st;
    std::memcpy(&st, record, sizeof st);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.statusCalls;
    const int percent = st.Percent;
    if (percent > g_watch.maxPercent) g_watch.maxPercent = percent;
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
    g_watch.cv.notify_all();
    return 0;
}

int OnQuiet(int, const void*) { return 0; }
int OnNotify(int, const void*) { return 0; }

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        reader_ = Library("Qxfilter03.dll");
        ASSERT_NE(reader_, nullptr);
        CoreStartRecord record{};
        StreamReaderApi& api = record.StreamReader;
        api.Module = reader_;
        api.PlaylistCreate = Bind<Playlist_CreateFn>(reader_, "Playlist_Create");
        api.PlaylistDestroy = Bind<Playlist_DestroyFn>(reader_, "Playlist_Destroy");
        api.PlaylistFindNextItem = Bind<Playlist_FindNextItemFn>(reader_, "Playlist_FindNextItem");
        api.PlaylistRegTrace = Bind<Playlist_RegTraceFn>(reader_, "Playlist_RegTrace");
        api.FilterCreate = Bind<Filter_CreateFn>(reader_, "Filter_Create");
        api.FilterRead = Bind<Filter_ReadFn>(reader_, "Filter_Read");
        api.FilterDelete = Bind<Filter_DeleteFn>(reader_, "Filter_Delete");
        api.FilterReset = Bind<Filter_ResetFn>(reader_, "Filter_Reset");
        api.FilterRegGetAuthInfo = Bind<Filter_RegGetAuthInfoFn>(reader_, "Filter_RegGetAuthInfo");
        api.FilterRegGetVADInfo = Bind<Filter_RegGetVADInfoFn>(reader_, "Filter_RegGetVADInfo");
        record.AllotMethod = 1;
        char tmpl[] = "/tmp/qel_dl_e2e_XXXXXX";
        folder_ = ::mkdtemp(tmpl);
        const std::string log = folder_ + "/Corvasso.log";
        std::memcpy(record.LogFilePath, log.data(), log.size());
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegStatusCallBack)(0, OnStatus), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegStartCallBack)(0, OnStart), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegResultCallback)(0, OnResult), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegLoadCallBack)(0, OnQuiet), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegStopCallBack)(0, OnQuiet), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegCurrentInfoCallBack)(0, OnQuiet), 0);
        ASSERT_EQ(QEL_BIND(Qel_StartCore)(19, 3, &record, OnNotify, QEL_VERSION_TEXT), 16);
    }
    void TearDown() override {
        if (auto end = QEL_BIND(Qel_EndCore)) end();
        std::filesystem::remove_all(folder_);
    }

private:
    void* reader_ = nullptr;
    std::string folder_;
};

// One nginx for the whole program, serving a folder of the test's own.
struct Site {
    std::string dir;
    std::unique_ptr<qxftest::Peer> peer;
    Site() {
        char tmpl[] = "/tmp/qel_dl_site_XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/www/norange");
        std::filesystem::create_directories(dir + "/www/slow");
        std::filesystem::create_directories(dir + "/out");
    }
    ~Site() {
        peer.reset();
        std::filesystem::remove_all(dir);
    }
    std::string Put(const std::string& path, size_t size, uint32_t seed) {
        std::string data = qxftest::PatternBytes(size, seed);
        qxftest::WriteFile(dir + "/www/" + path, data);
        return data;
    }
    bool Start() {
        if (!peer) peer = std::make_unique<qxftest::Peer>("nginx-peer", dir);
        return peer->ok();
    }
};

Site& TheSite() {
    static Site site;
    return site;
}

FileDownloadParams ParamsFor(const std::string& dest, int segments) {
    auto params = std::make_unique<FileDownloadParams>();
    std::memset(params.get(), 0, sizeof *params);
    params->OutputMode = 0;
    params->DestPathLength = static_cast<int32_t>(dest.size());
    std::memcpy(params->Dest.DestPath, dest.data(), dest.size());
    params->Speed = 100;
    params->SegmentsAllowed = segments > 1 ? 1 : 0;
    params->MaxSubTaskNum = static_cast<uint16_t>(segments);
    params->MaxBandwidthIndex = 10;
    return *params;
}

// Starts one job and waits for its result (or for a failed start). The result, or -1000 - start
// code when the start failed, or -2000 when nothing came within the patience.
int Download(uint32_t jobId, const std::string& url, const FileDownloadParams& params) {
    {
        std::lock_guard<std::mutex> lock(g_watch.mutex);
        g_watch.results = 0;
        g_watch.lastResult = -1;
        g_watch.maxPercent = -1;
        g_watch.statusCalls = 0;
        g_watch.startCalls = 0;
        g_watch.startResult = -1;
    }
    SourceNode source{};
    std::memcpy(source.Source.Text, url.data(), url.size());
    if (QEL_BIND(Qel_FileDownloadStart)(jobId, &source, &params) != 0) return -3000;
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    if (!g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.startCalls > 0; })) return -2000;
    if (g_watch.startResult != 0) return -1000 - g_watch.startResult;
    if (!g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.results > 0; })) return -2000;
    return g_watch.lastResult;
}

std::string Slurp(const std::string& path) { return qxftest::ReadFile(path); }

class FileDownloadE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TheSite().Start()) GTEST_SKIP() << "nginx-peer did not start";
    }
};

// Single-task downloads of a small and a larger file: byte-identical, progress up to 100 and
// exactly one result, 0.
TEST_F(FileDownloadE2E, SingleTaskIsByteIdentical) {
    struct Case {
        const char* name;
        size_t size;
    };
    for (const Case& c : {Case{"a900k.bin", 900 * 1024}, Case{"b5m.bin", 5 * 1024 * 1024}}) {
        SCOPED_TRACE(c.name);
        const std::string data = TheSite().Put(c.name, c.size, static_cast<uint32_t>(c.size));
        const std::string dest = TheSite().dir + "/out/" + c.name;
        EXPECT_EQ(Download(1001, TheSite().peer->url(std::string("/") + c.name), ParamsFor(dest, 1)), 0);
        std::lock_guard<std::mutex> lock(g_watch.mutex);
        EXPECT_EQ(g_watch.results, 1);
        EXPECT_EQ(g_watch.maxPercent, 100);
        EXPECT_TRUE(Slurp(dest) == data) << "downloaded file differs";
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}
