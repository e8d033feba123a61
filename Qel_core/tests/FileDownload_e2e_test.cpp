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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    uint32_t maxBytes = 0;
    int statusCalls = 0;
    int startCalls = 0;
    int startResult = -1;
    int stopCalls = 0;
    int stopResult = -1;
    std::vector<std::pair<std::string, std::string>> currentInfo;  // text, source text
};

JobWatch g_watch;
std::string g_logPath;  // the engine's log file

int OnStatus(int, const void* record) {
    DownloadStatus st;
    std::memcpy(&st, record, sizeof st);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.statusCalls;
    const int percent = st.Percent;
    if (percent > g_watch.maxPercent) g_watch.maxPercent = percent;
    const uint32_t bytes = st.Info.BytesDone;
    if (bytes > g_watch.maxBytes) g_watch.maxBytes = bytes;
    g_watch.cv.notify_all();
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

int OnStop(int, const void* record) {
    JobStopResult stop;
    std::memcpy(&stop, record, sizeof stop);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.stopCalls;
    g_watch.stopResult = stop.Result;
    g_watch.cv.notify_all();
    return 0;
}

int OnQuiet(int, const void*) { return 0; }

int OnCurrentInfo(int, const void* record) {
    auto info = std::make_unique<CodeInfo>();
    std::memcpy(info.get(), record, sizeof(CodeInfo));
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.currentInfo.emplace_back(std::string(info->Text, strnlen(info->Text, sizeof info->Text)),
                                     std::string(info->Source.Text, strnlen(info->Source.Text, sizeof info->Source.Text)));
    return 0;
}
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
        g_logPath = log;
        std::memcpy(record.LogFilePath, log.data(), log.size());
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegStatusCallBack)(0, OnStatus), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegStartCallBack)(0, OnStart), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegResultCallback)(0, OnResult), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegLoadCallBack)(0, OnQuiet), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegStopCallBack)(0, OnStop), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegCurrentInfoCallBack)(0, OnCurrentInfo), 0);
        ASSERT_EQ(QEL_BIND(Qel_StartCore)(19, 3, &record, OnNotify, QEL_VERSION_TEXT), 16);
        // QEL_DL_KEEP=1 keeps the engine's log, with every line, for a look after the run.
        if (std::getenv("QEL_DL_KEEP")) {
            CoreLogParams log{};
            log.Active = 1;
            log.Level = 5;
            QEL_BIND(Qel_SetLogParams)(&log);
        }
    }
    void TearDown() override {
        if (auto end = QEL_BIND(Qel_EndCore)) end();
        if (!std::getenv("QEL_DL_KEEP")) std::filesystem::remove_all(folder_); else std::fprintf(stderr, "LOG %s\n", folder_.c_str());
    }

private:
    void* reader_ = nullptr;
    std::string folder_;
};

// One server of tests/peers for the whole program, serving a folder of the test's own: nginx, and
// the fake server for the answers nginx does not give.
struct Site {
    std::string script;
    std::string dir;
    std::unique_ptr<qxftest::Peer> peer;
    explicit Site(const char* peerScript) : script(peerScript) {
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
        if (!peer) peer = std::make_unique<qxftest::Peer>(script, dir);
        return peer->ok();
    }
};

Site& TheSite() {
    static Site site("nginx-peer");
    return site;
}

Site& TheFake() {
    static Site site("fake-peer");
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

// Output mode 1: the output folder, the file named after the source.
FileDownloadParams FolderParams(const std::string& folder) {
    auto params = std::make_unique<FileDownloadParams>();
    std::memset(params.get(), 0, sizeof *params);
    params->OutputMode = 1;
    params->Dest.Mode1.FolderLength = static_cast<int32_t>(folder.size());
    std::memcpy(params->Dest.Mode1.OutputFolder, folder.data(), folder.size());
    params->Speed = 100;
    params->MaxBandwidthIndex = 10;
    return *params;
}

std::string Slurp(const std::string& path) { return qxftest::ReadFile(path); }

// The regular files below `folder`, by name relative to it.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) files[e.path().string().substr(folder.size() + 1)] = Slurp(e.path().string());
    return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.first);
    return names;
}

void ClearWatch() {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.results = 0;
    g_watch.lastResult = -1;
    g_watch.maxPercent = -1;
    g_watch.maxBytes = 0;
    g_watch.statusCalls = 0;
    g_watch.startCalls = 0;
    g_watch.startResult = -1;
    g_watch.stopCalls = 0;
    g_watch.stopResult = -1;
    g_watch.currentInfo.clear();
}

// Starts one job and waits for its start callback: its result, -3000 when the call was refused,
// -2000 when nothing came within the patience.
int Begin(uint32_t jobId, const std::string& url, const FileDownloadParams& params) {
    ClearWatch();
    SourceNode source{};
    std::memcpy(source.Source.Text, url.data(), url.size());
    source.Source.TextLength = static_cast<int32_t>(url.size());
    if (QEL_BIND(Qel_FileDownloadStart)(jobId, &source, &params) != 0) return -3000;
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    if (!g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.startCalls > 0; })) return -2000;
    return g_watch.startResult;
}

// Starts one job and waits for its result (or for a failed start). The result, or -1000 - start
// code when the start failed, or -2000 when nothing came within the patience.
int Download(uint32_t jobId, const std::string& url, const FileDownloadParams& params) {
    const int start = Begin(jobId, url, params);
    if (start < -1000) return start;
    if (start != 0) return -1000 - start;
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    if (!g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.results > 0; })) return -2000;
    return g_watch.lastResult;
}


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


// The lines of nginx's access log that name `path` (GET requests only).
std::vector<std::string> AccessLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(TheSite().dir + "/nginx.access.log");
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"GET " + path + " ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Byte-range segments joined into the whole: one 206 answer per segment in the server's log.
TEST_F(FileDownloadE2E, SegmentsAreJoinedByteExactly) {
    struct Case {
        const char* name;
        size_t size;
        int segments;
    };
    for (const Case& c : {Case{"c10m.bin", 10u << 20, 6}, Case{"d17m.bin", 17u << 20, 16}}) {
        SCOPED_TRACE(c.name);
        const std::string data = TheSite().Put(c.name, c.size, static_cast<uint32_t>(c.size) + 7);
        const std::string dest = TheSite().dir + "/out/" + c.name;
        const std::string path = std::string("/") + c.name;
        EXPECT_EQ(Download(1002, TheSite().peer->url(path), ParamsFor(dest, c.segments)), 0);
        {
            std::lock_guard<std::mutex> lock(g_watch.mutex);
            EXPECT_EQ(g_watch.results, 1);
            EXPECT_EQ(g_watch.maxPercent, 100);
        }
        EXPECT_TRUE(Slurp(dest) == data) << "joined file differs";
        EXPECT_EQ(CountWith(AccessLines(path), "\" 206 "), static_cast<size_t>(c.segments));
        // Nothing but the output is left in the folder.
        for (const auto& e : std::filesystem::directory_iterator(TheSite().dir + "/out"))
            EXPECT_EQ(e.path().string().find(std::string(c.name) + "."), std::string::npos) << e.path();
    }
}

// A location that answers every range with the whole file: the result is still the file, never
// pieces of it at wrong offsets.
TEST_F(FileDownloadE2E, LocationIgnoringRangesGivesTheWholeFile) {
    const std::string data = TheSite().Put("e10m.bin", 10u << 20, 99);
    const std::string dest = TheSite().dir + "/out/e10m.bin";
    EXPECT_EQ(Download(1003, TheSite().peer->url("/norange/e10m.bin"), ParamsFor(dest, 6)), 0);
    EXPECT_TRUE(Slurp(dest) == data) << "file differs";
    EXPECT_EQ(CountWith(AccessLines("/norange/e10m.bin"), "\" 206 "), 0u);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    EXPECT_EQ(g_watch.results, 1);
}

// A cancel while the file is still coming: no file under the final name, and no result 0.
TEST_F(FileDownloadE2E, CancelLeavesNoFileUnderTheFinalName) {
    TheSite().Put("f2m.bin", 512u << 10, 5);
    const std::string dest = TheSite().dir + "/out/f2m.bin";
    ASSERT_EQ(Begin(1004, TheSite().peer->url("/slow/f2m.bin"), ParamsFor(dest, 1)), 0);
    {
        // Some of the file has come (32 KiB a second: the whole takes 16 seconds).
        std::unique_lock<std::mutex> lock(g_watch.mutex);
        ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.maxPercent >= 1; }));
        ASSERT_LT(g_watch.maxPercent, 100);
    }
    ASSERT_EQ(QEL_BIND(Qel_FileDownloadCancel)(1004), 0);
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; }));
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_FALSE(g_watch.results > 0 && g_watch.lastResult == 0) << "a cancel was reported as a complete download";
}

// With every output present and skipping asked for, the start callback reports 163 and the
// existing file is left as it was.
TEST_F(FileDownloadE2E, SkipIfExistsGives163) {
    TheSite().Put("g.bin", 300 * 1024, 6);
    const std::string dest = TheSite().dir + "/out/g_present.bin";
    qxftest::WriteFile(dest, "already here");
    FileDownloadParams params = ParamsFor(dest, 1);
    params.SkipDestIfExist = 1;
    EXPECT_EQ(Begin(1005, TheSite().peer->url("/g.bin"), params), 163);
    EXPECT_EQ(Slurp(dest), "already here");
}

// An existing output larger than 1023 bytes is kept under the first free "_arch" number; a
// smaller one is replaced.
TEST_F(FileDownloadE2E, ExistingOutputIsArchived) {
    const std::string data = TheSite().Put("h.bin", 400 * 1024, 8);
    const std::string out = TheSite().dir + "/out/";
    const std::string old(5000, 'o');
    qxftest::WriteFile(out + "h.bin", old);
    EXPECT_EQ(Download(1006, TheSite().peer->url("/h.bin"), ParamsFor(out + "h.bin", 1)), 0);
    EXPECT_TRUE(Slurp(out + "h.bin") == data);
    EXPECT_EQ(Slurp(out + "h_arch001.bin"), old);
    // Again: the next number.
    EXPECT_EQ(Download(1007, TheSite().peer->url("/h.bin"), ParamsFor(out + "h.bin", 1)), 0);
    EXPECT_EQ(Slurp(out + "h_arch001.bin"), old);
    EXPECT_TRUE(Slurp(out + "h_arch002.bin") == data);
    EXPECT_TRUE(Slurp(out + "h.bin") == data);

    qxftest::WriteFile(out + "small.bin", "tiny");
    TheSite().Put("small.bin", 200 * 1024, 9);
    EXPECT_EQ(Download(1008, TheSite().peer->url("/small.bin"), ParamsFor(out + "small.bin", 1)), 0);
    EXPECT_FALSE(std::filesystem::exists(out + "small_arch001.bin"));
}

// The temporary a killed run left beside the output is replaced by the next run of that output,
// never kept, archived or joined by a second temporary.
TEST_F(FileDownloadE2E, TemporaryOfAKilledRunIsReplaced) {
    const std::string data = TheSite().Put("st.bin", 600 * 1024, 71);
    const std::string out = TheSite().dir + "/out/stale";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    qxftest::WriteFile(out + "/st.tmp", std::string(300 * 1024, 't'));
    EXPECT_EQ(Download(1080, TheSite().peer->url("/st.bin"), ParamsFor(out + "/st.bin", 1)), 0);
    const auto files = FilesBelow(out);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(Names(files));
    EXPECT_EQ(files.begin()->first, "st.bin");
    EXPECT_TRUE(files.begin()->second == data);
}

// Division by size: 1 MB parts named "_partion000", "_partion001" ..., joined back they are the
// whole file; nothing is left in the "incomplete" folder, and a file of an exact number of
// megabytes ends with its last full part, never with an empty one.
TEST_F(FileDownloadE2E, DivisionBySizePartsJoinToTheWhole) {
    struct Case {
        const char* name;
        size_t size;
        size_t parts;
    };
    uint32_t jobId = 1009;
    for (const Case& c : {Case{"i5m.bin", (5u << 20) + 12345, 6}, Case{"i2m.bin", 2u << 20, 2}}) {
        SCOPED_TRACE(c.name);
        const std::string data = TheSite().Put(c.name, c.size, static_cast<uint32_t>(c.size) + 11);
        const std::string out = TheSite().dir + "/out/div" + std::to_string(jobId) + "/";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        FileDownloadParams params = ParamsFor(out + c.name, 6);
        params.Exit.DivideFileMethod = QEL_DIVIDE_BY_SIZE;
        params.Exit.DivideUnitNum = 1;
        EXPECT_EQ(Download(jobId, TheSite().peer->url(std::string("/") + c.name), params), 0);
        jobId += 100;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out))
            if (e.is_regular_file()) names.push_back(e.path().string().substr(out.size()));
        std::sort(names.begin(), names.end());
        std::string joined;
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.parts; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%.*s_partion%03zu.bin", static_cast<int>(std::strlen(c.name) - 4), c.name, i);
            expected.push_back(name);
        }
        for (const std::string& n : names) joined += Slurp(out + n);
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(joined == data) << "the parts do not join to the file";
    }
}

// A server that announces byte ranges but answers every range with the whole file: the reader
// refuses the answer for a segment that does not start at 0, the source is planned again as one
// task, and the file is exact; no segment is ever written at a wrong offset.
TEST_F(FileDownloadE2E, RangesAnnouncedButIgnoredNeverCorruptTheFile) {
    char tmpl[] = "/tmp/qel_dl_fake_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir + "/www");
    const std::string data = qxftest::PatternBytes(6u << 20, 31);
    qxftest::WriteFile(dir + "/www/j6m.bin", data);
    {
        qxftest::Peer fake("fake-peer", dir);
        if (!fake.ok()) {
            std::filesystem::remove_all(dir);
            GTEST_SKIP() << "fake-peer did not start";
        }
        const std::string dest = TheSite().dir + "/out/j6m.bin";
        const int result = Download(1010, fake.url("/ignore-range/j6m.bin"), ParamsFor(dest, 6));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Slurp(dest) == data) << "file differs";
        std::lock_guard<std::mutex> lock(g_watch.mutex);
        EXPECT_EQ(g_watch.results, 1);
    }
    std::filesystem::remove_all(dir);
}

// An ASX playlist (served as a Windows Media metafile) naming two files and itself is expanded
// once and each item downloaded into the output folder under its own name; the job's one result
// comes after both. (M3U and PLS lists are expanded by the GUI before a job starts.)
TEST_F(FileDownloadE2E, PlaylistItemsAreEachDownloaded) {
    const std::string one = TheSite().Put("pl_one.bin", 300 * 1024, 41);
    const std::string two = TheSite().Put("pl_two.bin", 500 * 1024, 42);
    auto entry = [](const std::string& path) { return "<entry><ref href=\"" + TheSite().peer->url(path) + "\"/></entry>\n"; };
    auto asx = [](const std::string& entries) { return "<asx version=\"3.0\">\n" + entries + "</asx>\n"; };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> lists;  // file, text; the first is started
    };
    const Case cases[] = {
        {"a list naming itself between its items",
         {{"list.asx", asx(entry("/pl_one.bin") + entry("/list.asx") + entry("/pl_two.bin"))}}},
        {"a list naming itself first", {{"self.asx", asx(entry("/self.asx") + entry("/pl_one.bin") + entry("/pl_two.bin"))}}},
        {"two lists naming each other",
         {{"ping.asx", asx(entry("/pong.asx") + entry("/pl_one.bin"))}, {"pong.asx", asx(entry("/ping.asx") + entry("/pl_two.bin"))}}},
    };
    uint32_t jobId = 1011;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearWatch();
        for (const auto& [file, text] : c.lists) qxftest::WriteFile(TheSite().dir + "/www/" + file, text);
        const std::string out = TheSite().dir + "/out/pl" + std::to_string(jobId);
        std::filesystem::create_directories(out);
        auto params = std::make_unique<FileDownloadParams>(FolderParams(out));
        EXPECT_EQ(Download(jobId++, TheSite().peer->url("/" + c.lists.front().first), *params), 0);
        EXPECT_TRUE(Slurp(out + "/pl_one.bin") == one);
        EXPECT_TRUE(Slurp(out + "/pl_two.bin") == two);
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(out)) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u);  // no list itself is downloaded, nor an item twice
        std::lock_guard<std::mutex> lock(g_watch.mutex);
        EXPECT_EQ(g_watch.results, 1);
    }
}

// An ICY stream divided by title: each finished song is a file named by its cleaned title in the
// station's folder, decodable as MP3; a hostile title stays inside the folder.
TEST_F(FileDownloadE2E, IcyStreamDividedByTitle) {
    char tmpl[] = "/tmp/qel_dl_icy_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    struct Track {
        const char* artist;
        const char* title;
        const char* freq;
    };
    const Track tracks[] = {{"Alpha", "One", "330"}, {"Beta", "../../Two", "440"}, {"Gamma", "Three", "550"}};
    std::string list;
    for (const Track& t : tracks) {
        const std::string wav = dir + "/" + t.artist + ".wav", mp3 = dir + "/" + t.artist + ".mp3";
        ASSERT_EQ(qxftest::RunCommand({"sox", "-n", "-r", "44100", "-c", "1", wav, "synth", "3", "sine", t.freq}), 0);
        ASSERT_EQ(qxftest::RunCommand({"lame", "--quiet", "-b", "64", "--tt", t.title, "--ta", t.artist, wav, mp3}), 0);
        list += mp3 + "\n";
    }
    qxftest::WriteFile(dir + "/icecast.m3u", list);
    const std::string out = TheSite().dir + "/out/icy";
    std::filesystem::create_directories(out);
    const std::string station = out + "/Corvasso Test Radio";
    std::string icecastUrl;
    auto finished = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(station, ec))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        return names;
    };
    {
        qxftest::Peer icecast("icecast-peer", dir, {"ICECAST_METAINT=1000"});
        ASSERT_TRUE(icecast.ok());
        auto params = std::make_unique<FileDownloadParams>(FolderParams(out));
        params->Exit.DivideFileMethod = QEL_DIVIDE_BY_TITLE;
        icecastUrl = icecast.url("/live.mp3");
        ASSERT_EQ(Begin(1012, icecastUrl, *params), 0);
        {
            // Songs finish every 3 seconds; the folder is looked at between callbacks, within the
            // patience, until four have left "incomplete".
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            std::unique_lock<std::mutex> lock(g_watch.mutex);
            while (finished().size() < 4 && g_watch.results == 0 && std::chrono::steady_clock::now() < deadline)
                g_watch.cv.wait_for(lock, std::chrono::milliseconds(100));
        }
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadCancel)(1012), 0);
        std::unique_lock<std::mutex> lock(g_watch.mutex);
        ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; }));
    }
    const std::vector<std::string> names = finished();
    EXPECT_GE(names.size(), 3u);
    for (const char* song : {"Alpha - One.mp3", "Gamma - Three.mp3"})
        EXPECT_NE(std::find(names.begin(), names.end(), song), names.end()) << song;
    // Each new title was shown as current information of the job, naming the stream.
    {
        std::lock_guard<std::mutex> lock(g_watch.mutex);
        for (const char* shown : {"Stream title: Alpha - One:", "Stream title: Beta - ../../Two:", "Stream title: Gamma - Three:"}) {
            auto it = std::find_if(g_watch.currentInfo.begin(), g_watch.currentInfo.end(),
                                   [&](const auto& r) { return r.first == shown; });
            ASSERT_NE(it, g_watch.currentInfo.end()) << shown;
            EXPECT_EQ(it->second, icecastUrl) << shown;
        }
    }
    for (const std::string& n : names) {
        EXPECT_EQ(n.find('/'), std::string::npos);
        EXPECT_EQ(qxftest::RunCommand({"ffmpeg", "-v", "error", "-i", station + "/" + n, "-f", "null", "-"}), 0) << n;
    }
    // Nothing left the output folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(TheSite().dir + "/out"))
        EXPECT_EQ(e.path().string().rfind(TheSite().dir + "/out", 0), 0u);
    std::filesystem::remove_all(dir);
}

// An ICY stream divided by play time (the MP3 plug-in in the program folder describes it): the
// probed bitrate is bit/s, so 2 seconds at 64 kbit/s make parts of 16000 bytes (plus at most one
// read), named "_partion000", "_partion001" ...
TEST_F(FileDownloadE2E, IcyStreamDividedByPlayTime) {
    char tmpl[] = "/tmp/qel_dl_icyt_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string wav = dir + "/t.wav", mp3 = dir + "/t.mp3";
    ASSERT_EQ(qxftest::RunCommand({"sox", "-n", "-r", "44100", "-c", "1", wav, "synth", "30", "sine", "440"}), 0);
    ASSERT_EQ(qxftest::RunCommand({"lame", "--quiet", "-b", "64", "--tt", "Tone", "--ta", "Test", wav, mp3}), 0);
    qxftest::WriteFile(dir + "/icecast.m3u", mp3 + "\n");
    const std::string out = TheSite().dir + "/out/icyt";
    std::filesystem::create_directories(out);
    std::vector<std::pair<std::string, uintmax_t>> parts;
    auto look = [&] {
        parts.clear();
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out, ec))
            if (e.is_regular_file()) parts.emplace_back(e.path().filename().string(), e.file_size());
        std::sort(parts.begin(), parts.end());
        return parts.size();
    };
    {
        qxftest::Peer icecast("icecast-peer", dir, {"ICECAST_METAINT=1000"});
        ASSERT_TRUE(icecast.ok());
        auto params = std::make_unique<FileDownloadParams>(FolderParams(out));
        params->Exit.DivideFileMethod = QEL_DIVIDE_BY_DURATION;
        params->Exit.DivideUnitNum = 2;
        ASSERT_EQ(Begin(1013, icecast.url("/live.mp3"), *params), 0);
        {
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            std::unique_lock<std::mutex> lock(g_watch.mutex);
            while (look() < 4 && g_watch.results == 0 && std::chrono::steady_clock::now() < deadline)
                g_watch.cv.wait_for(lock, std::chrono::milliseconds(100));
        }
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadCancel)(1013), 0);
        std::unique_lock<std::mutex> lock(g_watch.mutex);
        ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; }));
    }
    look();
    ASSERT_GE(parts.size(), 3u);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "_partion%03zu.mp3", i);
        EXPECT_NE(parts[i].first.find(name), std::string::npos) << parts[i].first;
        EXPECT_GE(parts[i].second, 16000u) << parts[i].first;
        EXPECT_LT(parts[i].second, 16000u + 8192u) << parts[i].first;
    }
    std::filesystem::remove_all(dir);
}

// The entries (packet numbers) of the Simple Index Object of an ASF file, read with the test's own
// reading of the object: its GUID, then the entry count at 52 and 6-byte entries from 56.
std::vector<uint32_t> SimpleIndexPackets(const std::string& path) {
    static const uint8_t kGuid[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                      0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    const std::string f = qxftest::ReadFile(path);
    std::vector<uint32_t> packets;
    const size_t at = f.rfind(std::string(reinterpret_cast<const char*>(kGuid), 16));
    if (at == std::string::npos || at + 56 > f.size()) return packets;
    auto u32 = [&](size_t i) { uint32_t v; std::memcpy(&v, f.data() + i, 4); return v; };
    const uint32_t count = u32(at + 52);
    for (uint32_t i = 0; i < count && at + 56 + 6 * (i + 1) <= f.size(); ++i) packets.push_back(u32(at + 56 + 6 * i));
    return packets;
}

// The data packets of an ASF file that hold the start of a video key frame, by ffprobe's packet
// positions and the file's packet size (File Properties, minimum packet size at 92).
std::vector<uint32_t> KeyFramePackets(const std::string& path, const std::string& scratch) {
    static const uint8_t kFileProps[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const std::string f = qxftest::ReadFile(path);
    auto u32 = [&](size_t i) { uint32_t v; std::memcpy(&v, f.data() + i, 4); return v; };
    const size_t fp = f.find(std::string(reinterpret_cast<const char*>(kFileProps), 16));
    if (fp == std::string::npos || f.size() < 30) return {};
    const uint32_t packetSize = u32(fp + 92);
    const uint64_t packetsAt = u32(16) + 50;  // the header's size, then the Data Object's head
    qxftest::RunCommand({"sh", "-c", "ffprobe -v error -select_streams v:0 -show_entries packet=pos,flags -of csv=p=0 '" +
                                         path + "' > '" + scratch + "'"});
    std::vector<uint32_t> packets;
    std::istringstream lines(qxftest::ReadFile(scratch));
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
        const uint64_t pos = std::stoull(line.substr(0, comma));
        if (packetSize && pos >= packetsAt) packets.push_back(uint32_t((pos - packetsAt) / packetSize));
    }
    return packets;
}

double ProbedDuration(const std::string& path, const std::string& scratch) {
    qxftest::RunCommand({"sh", "-c", "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "' > '" +
                                         scratch + "'"});
    return std::atof(qxftest::ReadFile(scratch).c_str());
}

// Windows Media streams read over MMSH (the fake server on 127.0.0.1): a 44-second video in time
// segments, joined with the ASF header and index rebuilt through the Windows Media plug-in of the
// program folder, and a 6-second audio-only file, too short for segments, read by one task. Each
// output holds the source's packets and decodes without a message.
TEST_F(FileDownloadE2E, WindowsMediaStreamsOverMmshHoldTheSourcesPackets) {
    struct Case {
        const char* name;
        std::vector<std::string> encode;  // ffmpeg's arguments between its inputs and the output
        std::vector<std::string> inputs;
    };
    const Case cases[] = {
        {"clip.wmv",
         {"-c:v", "wmv2", "-g", "25", "-b:v", "150k", "-c:a", "wmav2", "-b:a", "64k"},
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=44", "-f", "lavfi", "-i", "sine=frequency=500:duration=44"}},
        {"short.wma", {"-c:a", "wmav2", "-b:a", "64k"}, {"-f", "lavfi", "-i", "sine=frequency=700:duration=6"}},
    };
    uint32_t jobId = 1014;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char tmpl[] = "/tmp/qel_dl_mms_XXXXXX";
        const std::string dir = ::mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/www");
        const std::string source = dir + "/www/" + c.name;
        std::vector<std::string> ffmpeg = {"ffmpeg", "-v", "error", "-y", "-bitexact"};
        ffmpeg.insert(ffmpeg.end(), c.inputs.begin(), c.inputs.end());
        ffmpeg.insert(ffmpeg.end(), c.encode.begin(), c.encode.end());
        ffmpeg.push_back(source);
        ASSERT_EQ(qxftest::RunCommand(ffmpeg), 0);
        const std::string out = dir + "/out";
        std::filesystem::create_directories(out);
        {
            qxftest::Peer mmsh("mmsh-peer", dir);
            ASSERT_TRUE(mmsh.ok());
            FileDownloadParams params = FolderParams(out);
            params.SegmentsAllowed = 1;
            params.MaxSubTaskNum = 6;
            EXPECT_EQ(Download(jobId++, "mms://127.0.0.1:" + std::to_string(mmsh.port()) + "/" + c.name, params), 0);
        }
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(out))
            if (e.is_regular_file()) files.push_back(e.path().string());
        ASSERT_EQ(files.size(), 1u) << "one output, no segment or temporary left";
        const std::string probe = dir + "/probe.txt";
        auto packets = [&](const std::string& path) {
            qxftest::RunCommand({"sh", "-c", "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                                                 path + "' > '" + probe + "'"});
            return qxftest::ReadFile(probe);
        };
        EXPECT_EQ(packets(files[0]), packets(source));
        EXPECT_EQ(qxftest::RunCommand({"sh", "-c", "test -z \"$(ffmpeg -v error -i '" + files[0] + "' -f null - 2>&1)\""}), 0)
            << "the output decodes without a message";
        // It shows its true length.
        EXPECT_NEAR(ProbedDuration(files[0], probe), ProbedDuration(source, probe), 0.05);
        if (std::string(c.name).ends_with(".wmv")) {
            // A player can seek in it: one index entry a second, each at a packet where a key frame
            // starts, as in the source's own index.
            const std::vector<uint32_t> index = SimpleIndexPackets(files[0]);
            const std::vector<uint32_t> sourceIndex = SimpleIndexPackets(source);
            ASSERT_GE(sourceIndex.size(), 40u);
            EXPECT_GE(index.size() + 1, sourceIndex.size());
            EXPECT_LE(index.size(), sourceIndex.size() + 1);
            const std::vector<uint32_t> keys = KeyFramePackets(files[0], probe);
            ASSERT_GE(keys.size(), 40u);
            for (size_t i = 0; i < index.size(); ++i) {
                EXPECT_NE(std::find(keys.begin(), keys.end(), index[i]), keys.end())
                    << "entry " << i << ": packet " << index[i];
                if (i < sourceIndex.size()) {
                    EXPECT_EQ(index[i], sourceIndex[i]) << "entry " << i;
                }
            }
        }
        std::filesystem::remove_all(dir);
    }
}

// ---------------------------------------------------------------- recordings, names, results

// An MP3 file as a user's tools make it (sox, lame at 64 kbit/s), `seconds` long.
std::string MakeMp3(const std::string& dir, int seconds, const char* freq) {
    const std::string wav = dir + "/tone" + freq + ".wav", mp3 = dir + "/tone" + freq + ".mp3";
    if (qxftest::RunCommand({"sox", "-n", "-r", "44100", "-c", "1", wav, "synth", std::to_string(seconds), "sine", freq}) != 0 ||
        qxftest::RunCommand({"lame", "--quiet", "-b", "64", wav, mp3}) != 0)
        return std::string();
    return Slurp(mp3);
}

// The body of an ICY stream: the audio with a metadata block after every `metaint` bytes; block k
// carries StreamTitle titles[k] when there is one, else it is empty.
std::string IcyBody(const std::string& audio, size_t metaint, const std::map<size_t, std::string>& titles) {
    std::string body;
    size_t block = 0;
    for (size_t at = 0; at < audio.size(); at += metaint, ++block) {
        body += audio.substr(at, metaint);
        if (at + metaint >= audio.size()) break;
        auto it = titles.find(block);
        if (it == titles.end()) {
            body.push_back('\0');
            continue;
        }
        std::string meta = "StreamTitle='" + it->second + "';";
        meta.resize((meta.size() + 15) / 16 * 16, '\0');
        body.push_back(static_cast<char>(meta.size() / 16));
        body += meta;
    }
    return body;
}

bool ValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Waits for the stop callback of a cancelled job.
bool CancelAndWait(uint32_t jobId) {
    if (QEL_BIND(Qel_FileDownloadCancel)(jobId) != 0) return false;
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    return g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; });
}

// An ICY recording without division keeps what came when it is stopped, or when the server ends
// the stream (it has no length): the file under its final name is the stream's audio from its
// first byte, and no temporary is left. (A stop discards the temporaries of a source; a recording
// of a stream without length is kept instead, since a stop is how such a recording ends.)
TEST_F(FileDownloadE2E, IcyRecordingKeepsWhatCameWhenStoppedOrCut) {
    ASSERT_TRUE(TheFake().Start());
    const std::string audio = MakeMp3(TheFake().dir, 60, "440");
    ASSERT_FALSE(audio.empty());
    qxftest::WriteFile(TheFake().dir + "/www/rec.mp3", IcyBody(audio, 8192, {{0, "Fake Artist - Song"}}));
    struct Case {
        const char* name;
        const char* pace;  // 50 KB/s, or as fast as the server goes
        bool stop;
    };
    uint32_t jobId = 1020;
    for (const Case& c : {Case{"stopped", "chunk=1000&delay_ms=20", true}, Case{"cut by the server", "chunk=4096&delay_ms=1", false}}) {
        SCOPED_TRACE(c.name);
        const std::string out = TheSite().dir + "/out/rec" + std::to_string(jobId);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string url = TheFake().peer->url(std::string("/icy/rec.mp3?metaint=8192&name=Fake%20Radio&") + c.pace);
        if (c.stop) {
            ASSERT_EQ(Begin(jobId, url, FolderParams(out)), 0);
            {
                std::unique_lock<std::mutex> lock(g_watch.mutex);
                ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.maxBytes >= 40000 || g_watch.results > 0; }));
                ASSERT_EQ(g_watch.results, 0) << "the stream ended before the stop";
            }
            ASSERT_TRUE(CancelAndWait(jobId));
        } else {
            const int result = Download(jobId, url, FolderParams(out));
            EXPECT_GT(result, -1000) << "the recording did not start";
        }
        const auto files = FilesBelow(out);
        ASSERT_EQ(files.size(), 1u) << "one file, no temporary";
        ASSERT_EQ(files.begin()->first, "Fake Radio/rec.mp3");
        const std::string& kept = files.begin()->second;
        EXPECT_GE(kept.size(), 40000u);
        EXPECT_TRUE(kept == audio.substr(0, kept.size())) << "the file is not the stream's audio from its start";
        if (!c.stop) {
            EXPECT_EQ(kept.size(), audio.size());
        }
        ++jobId;
    }
}

// Titles name the parts of a recording divided by title: the first part takes its title with the
// characters of paths removed, later ones have them replaced by blanks; a title of 254 bytes is
// cut on a character boundary so that its part, and the archive of an older part of the same
// name, fit in 255 bytes. The parts join to the whole stream; a second recording of the same
// stream keeps the first one's parts under "_arch" names. The first part, finished, leaves
// "incomplete" like every later one rather than staying beside the live part.
TEST_F(FileDownloadE2E, TitlesNameThePartsAndLongTitlesFit) {
    ASSERT_TRUE(TheFake().Start());
    const std::string audio = MakeMp3(TheFake().dir, 60, "300-3000");  // a sweep: no two parts alike
    ASSERT_FALSE(audio.empty());
    std::string longTitle = "Long ";
    while (longTitle.size() + 3 <= 254) longTitle += "\xE2\x82\xAC";  // the euro sign, 3 bytes
    while (longTitle.size() < 254) longTitle += "x";
    ASSERT_EQ(longTitle.size(), 254u);
    qxftest::WriteFile(TheFake().dir + "/www/titles.mp3",
                       IcyBody(audio, 8192, {{0, "One/Two*Three"}, {15, longTitle}, {30, "Four/Five*Six"}, {45, "End"}}));
    const std::string out = TheSite().dir + "/out/titles";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    FileDownloadParams params = FolderParams(out);
    params.Exit.DivideFileMethod = QEL_DIVIDE_BY_TITLE;
    const std::string url = TheFake().peer->url("/icy/titles.mp3?metaint=8192&name=Fake%20Radio&chunk=4096");
    const std::string station = "Fake Radio/";
    std::map<std::string, std::string> first;
    for (uint32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_GT(Download(1030 + run, url, params), -1000);
        const auto files = FilesBelow(out);
        for (const auto& [name, data] : files) {
            const std::string file = name.substr(name.find_last_of('/') + 1);
            EXPECT_LE(file.size(), 255u) << name;
            EXPECT_TRUE(ValidUtf8(file)) << name;
        }
        if (run == 0) {
            first = files;
            // The finished songs leave "incomplete"; the last one of the live stream stays there.
            std::string longName;
            for (const auto& [name, data] : files)
                if (name.rfind(station + "Long ", 0) == 0) longName = name;
            ASSERT_FALSE(longName.empty());
            EXPECT_GE(longName.size() - station.size(), 250u);
            EXPECT_EQ(longName.substr(station.size(), longName.size() - station.size() - 4), longTitle.substr(0, longName.size() - station.size() - 4));
            const std::vector<std::string> order = {station + "OneTwoThree.mp3", longName, station + "Four Five Six.mp3",
                                                    station + "incomplete/End.mp3"};
            std::string joined;
            for (const std::string& n : order) {
                ASSERT_EQ(files.count(n), 1u) << n << " among " << ::testing::PrintToString(Names(files));
                EXPECT_FALSE(files.at(n).empty()) << n;
                joined += files.at(n);
            }
            EXPECT_EQ(files.size(), order.size());
            EXPECT_TRUE(joined == audio) << "the parts do not join to the stream";
        } else {
            // Every part of the first run is still there, under its name or an archive name.
            EXPECT_EQ(files.size(), 2 * first.size());
            for (const auto& [name, data] : first) {
                const size_t found = std::count_if(files.begin(), files.end(), [&](const auto& f) { return f.second == data; });
                EXPECT_EQ(found, 2u) << name;
            }
            size_t archives = 0;
            for (const auto& [name, data] : files) archives += name.find("_arch001.mp3") != std::string::npos ? 1 : 0;
            EXPECT_EQ(archives, first.size());
        }
    }
}

// URL file names near 255 bytes download under a name that fits with its temporary, part and
// archive suffixes: a 249-byte name divided by size with an older output to archive, and a
// 253-byte name without extension.
TEST_F(FileDownloadE2E, LongUrlNamesDownloadUnderNamesThatFit) {
    struct Case {
        std::string name;
        size_t size;
        bool divide;
    };
    // A part may run past its mark by up to one read (8192 bytes), so the divided file is long
    // enough for a third part whatever the reads' sizes were.
    const Case cases[] = {{std::string(245, 'u') + ".bin", (2u << 20) + 20000, true}, {std::string(253, 'w'), 300 * 1024, false}};
    uint32_t jobId = 1040;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string data = TheSite().Put(c.name, c.size, static_cast<uint32_t>(c.size));
        const std::string out = TheSite().dir + "/out/long" + std::to_string(jobId);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string old(5000, 'o');
        if (c.divide) qxftest::WriteFile(out + "/" + c.name, old);
        FileDownloadParams params = FolderParams(out);
        if (c.divide) {
            params.Exit.DivideFileMethod = QEL_DIVIDE_BY_SIZE;
            params.Exit.DivideUnitNum = 1;
        }
        EXPECT_EQ(Download(jobId++, TheSite().peer->url("/" + c.name), params), 0);
        const auto files = FilesBelow(out);
        for (const auto& [name, content] : files) EXPECT_LE(name.size(), 255u) << name;
        if (!c.divide) {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files.begin()->first, c.name);
            EXPECT_TRUE(files.begin()->second == data);
            continue;
        }
        std::string joined;
        size_t parts = 0, archives = 0;
        for (const auto& [name, content] : files) {  // in name order: the parts by number
            if (name.find("_arch001.bin") != std::string::npos) {
                ++archives;
                EXPECT_EQ(content, old);
                continue;
            }
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "_partion%03zu.bin", parts++);
            EXPECT_NE(name.find(suffix), std::string::npos) << name;
            EXPECT_EQ(name.rfind("uuuu", 0), 0u) << name;
            if (parts < 3) {
                EXPECT_GE(content.size(), 1u << 20) << name;
                EXPECT_LT(content.size(), (1u << 20) + 8192) << name;
            }
            joined += content;
        }
        EXPECT_EQ(archives, 1u);
        EXPECT_EQ(parts, 3u);
        EXPECT_TRUE(joined == data) << "the parts do not join to the file";
    }
}

// A job's result is 0 only when every source was done: a playlist whose middle item cannot be
// loaded ends with that item's code (the code a job of that item alone starts with), its other
// items downloaded. A start that cannot create its output reports the create failure, 250. (The
// result is not the last task's code, 0 here: that would report a failure as a success.)
TEST_F(FileDownloadE2E, ResultsNameTheFailure) {
    const std::string one = TheSite().Put("r_one.bin", 200 * 1024, 51);
    const std::string two = TheSite().Put("r_two.bin", 300 * 1024, 52);
    const std::string out = TheSite().dir + "/out/results";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const int alone = Begin(1050, TheSite().peer->url("/r_missing.bin"), FolderParams(out));
    ASSERT_GT(alone, 0) << "a missing item must fail to start";
    auto entry = [](const std::string& path) { return "<entry><ref href=\"" + TheSite().peer->url(path) + "\"/></entry>\n"; };
    qxftest::WriteFile(TheSite().dir + "/www/r_list.asx",
                       "<asx version=\"3.0\">\n" + entry("/r_one.bin") + entry("/r_missing.bin") + entry("/r_two.bin") + "</asx>\n");
    EXPECT_EQ(Download(1051, TheSite().peer->url("/r_list.asx"), FolderParams(out)), alone);
    EXPECT_TRUE(Slurp(out + "/r_one.bin") == one);
    EXPECT_TRUE(Slurp(out + "/r_two.bin") == two);

    EXPECT_EQ(Begin(1052, TheSite().peer->url("/r_one.bin"), ParamsFor(TheSite().dir + "/out/no/such/folder/r_one.bin", 1)), 250);
}

// The lines of the engine's log that hold `text`, once the line `until` has been written.
size_t LogLinesWith(const std::string& text, const std::string& until) {
    for (int i = 0; i < 200; ++i) {
        const std::string log = Slurp(g_logPath);
        if (log.find(until) != std::string::npos) {
            size_t n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
            return n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return static_cast<size_t>(-1);
}

// An output folder on a file system that fills up: the source ends with 248 at the first failed
// write, logged once, and nothing is left under the final name. (The encoder ends the session as
// failed with the write failure as its detail; the source ends with that detail, 248.)
TEST_F(FileDownloadE2E, FullDiskEndsWith248Once) {
    const std::string mount = TheSite().dir + "/out/full";
    std::filesystem::create_directories(mount);
    if (qxftest::RunCommand({"mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", mount}) != 0) GTEST_SKIP() << "no tmpfs mount here";
    TheSite().Put("k3m.bin", 3u << 20, 61);
    const std::string dest = mount + "/k3m.bin";
    const size_t before = LogLinesWith("Error:write file", "");
    EXPECT_EQ(Download(1060, TheSite().peer->url("/k3m.bin"), ParamsFor(dest, 1)), 248);
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_EQ(LogLinesWith("Error:write file", "k3m.bin) finished(result code:") - before, 1u);
    qxftest::RunCommand({"umount", mount});
}

// The Range headers the fake server saw for `path`, as (first, last) with last -1 for "to the end".
std::vector<std::pair<uint64_t, int64_t>> RangesSeen(const std::string& path) {
    const std::string stats = qxftest::HttpGet(TheFake().peer->url("/stats"));
    std::vector<std::pair<uint64_t, int64_t>> ranges;
    const size_t at = stats.find("\"" + path + "\": [");
    if (at == std::string::npos) return ranges;
    const std::string list = stats.substr(at, stats.find(']', at) - at);
    for (size_t b = list.find("bytes="); b != std::string::npos; b = list.find("bytes=", b + 1)) {
        char* end = nullptr;
        const uint64_t first = std::strtoull(list.c_str() + b + 6, &end, 10);
        if (end == nullptr || *end != '-') continue;
        const bool open = !std::isdigit(static_cast<unsigned char>(end[1]));
        ranges.emplace_back(first, open ? -1 : std::strtoll(end + 1, nullptr, 10));
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// A source of more than 4 GiB (the fake server's generator, nothing stored) is planned in byte
// ranges over its whole length; one that ends short of its length fails and leaves no file under
// its final name.
TEST_F(FileDownloadE2E, SourcesAbove4GiBArePlannedAndCheckedByTheirLength) {
    ASSERT_TRUE(TheFake().Start());
    const uint64_t size = (5ull << 30) + 4321;
    const std::string out = TheSite().dir + "/out/huge";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    {
        // The server counts ranges by path: a name of this run's own.
        static int run = 0;
        const std::string path = "/big/huge" + std::to_string(run++) + ".bin";
        FileDownloadParams params = ParamsFor(out + "/huge.bin", 16);
        params.Speed = 0;  // slowly: only the plan is looked at
        ASSERT_EQ(Begin(1070, TheFake().peer->url(path + "?size=" + std::to_string(size)), params), 0);
        std::vector<std::pair<uint64_t, int64_t>> ranges;
        for (int i = 0; i < 600 && ranges.size() < 16; ++i) {
            ranges = RangesSeen(path);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(CancelAndWait(1070));
        ASSERT_EQ(ranges.size(), 16u);
        uint64_t next = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].first, next) << i;
            next = ranges[i].second < 0 ? size : static_cast<uint64_t>(ranges[i].second) + 1;
        }
        EXPECT_EQ(next, size) << "the segments do not cover the whole length";
        EXPECT_FALSE(std::filesystem::exists(out + "/huge.bin"));
        EXPECT_FALSE(std::filesystem::exists(out + "/huge.tmp"));
    }
    const std::string shortUrl = TheFake().peer->url("/big/short.bin?size=" + std::to_string(size) + "&cut=300000");
    const int result = Download(1071, shortUrl, ParamsFor(out + "/short.bin", 1));
    EXPECT_NE(result, 0);
    EXPECT_GT(result, -1000);
    EXPECT_FALSE(std::filesystem::exists(out + "/short.bin")) << "a short download was kept as complete";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}
