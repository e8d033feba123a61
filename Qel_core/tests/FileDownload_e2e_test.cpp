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
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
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
    int stopCalls = 0;
    int stopResult = -1;
    std::vector<std::pair<std::string, std::string>> currentInfo;  // text, source text
};

JobWatch g_watch;

int OnStatus(int, const void* record) {
    DownloadStatus st;
    std::memcpy(&st, record, sizeof st);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.statusCalls;
    const int percent = st.Percent;
    if (percent > g_watch.maxPercent) g_watch.maxPercent = percent;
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

void ClearWatch() {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.results = 0;
    g_watch.lastResult = -1;
    g_watch.maxPercent = -1;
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

// Division by size: 1 MB parts named "_partion000", "_partion001" ..., joined back they are the
// whole file; nothing is left in the "incomplete" folder.
TEST_F(FileDownloadE2E, DivisionBySizePartsJoinToTheWhole) {
    const std::string data = TheSite().Put("i5m.bin", (5u << 20) + 12345, 11);
    const std::string out = TheSite().dir + "/out/div/";
    std::filesystem::create_directories(out);
    FileDownloadParams params = ParamsFor(out + "i5m.bin", 6);
    params.Exit.DivideFileMethod = QEL_DIVIDE_BY_SIZE;
    params.Exit.DivideUnitNum = 1;
    EXPECT_EQ(Download(1009, TheSite().peer->url("/i5m.bin"), params), 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.is_regular_file()) names.push_back(e.path().string().substr(out.size()));
    std::sort(names.begin(), names.end());
    std::string joined;
    std::vector<std::string> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "i5m_partion%03zu.bin", i);
        expected.push_back(name);
        joined += Slurp(out + names[i]);
    }
    EXPECT_EQ(names, expected);
    EXPECT_GE(names.size(), 5u);
    EXPECT_TRUE(joined == data) << "the parts do not join to the file";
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
        auto params = std::make_unique<FileDownloadParams>();
        std::memset(params.get(), 0, sizeof *params);
        params->OutputMode = 1;
        params->Dest.Mode1.FolderLength = static_cast<int32_t>(out.size());
        std::memcpy(params->Dest.Mode1.OutputFolder, out.data(), out.size());
        params->Speed = 100;
        params->MaxBandwidthIndex = 10;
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
        auto params = std::make_unique<FileDownloadParams>();
        std::memset(params.get(), 0, sizeof *params);
        params->OutputMode = 1;
        params->Dest.Mode1.FolderLength = static_cast<int32_t>(out.size());
        std::memcpy(params->Dest.Mode1.OutputFolder, out.data(), out.size());
        params->Speed = 100;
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
        auto params = std::make_unique<FileDownloadParams>();
        std::memset(params.get(), 0, sizeof *params);
        params->OutputMode = 1;
        params->Dest.Mode1.FolderLength = static_cast<int32_t>(out.size());
        std::memcpy(params->Dest.Mode1.OutputFolder, out.data(), out.size());
        params->Speed = 100;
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

// A Windows Media stream read over MMSH in time segments (the fake server on 127.0.0.1): the
// segments are joined, the ASF header and index rebuilt through the Windows Media plug-in of the
// program folder, and the file holds the source's packets and decodes to its length.
TEST_F(FileDownloadE2E, WindowsMediaStreamInTimeSegmentsIsJoinedWithItsIndexRebuilt) {
    char tmpl[] = "/tmp/qel_dl_mms_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir + "/www");
    const std::string source = dir + "/www/clip.wmv";
    ASSERT_EQ(qxftest::RunCommand({"ffmpeg", "-v", "error", "-y", "-bitexact", "-f", "lavfi", "-i",
                                   "testsrc=size=160x120:rate=25:duration=44", "-f", "lavfi", "-i",
                                   "sine=frequency=500:duration=44", "-c:v", "wmv2", "-g", "25", "-b:v", "150k", "-c:a",
                                   "wmav2", "-b:a", "64k", source}),
              0);
    const std::string out = dir + "/out";
    std::filesystem::create_directories(out);
    {
        qxftest::Peer mmsh("mmsh-peer", dir);
        ASSERT_TRUE(mmsh.ok());
        auto params = std::make_unique<FileDownloadParams>();
        std::memset(params.get(), 0, sizeof *params);
        params->OutputMode = 1;
        params->Dest.Mode1.FolderLength = static_cast<int32_t>(out.size());
        std::memcpy(params->Dest.Mode1.OutputFolder, out.data(), out.size());
        params->Speed = 100;
        params->SegmentsAllowed = 1;
        params->MaxSubTaskNum = 6;
        params->MaxBandwidthIndex = 10;
        EXPECT_EQ(Download(1014, "mms://127.0.0.1:" + std::to_string(mmsh.port()) + "/clip.wmv", *params), 0);
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(out))
        if (e.is_regular_file()) files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u) << "one joined file, no segment left";
    const std::string probe = dir + "/probe.txt";
    auto packets = [&](const std::string& path) {
        qxftest::RunCommand({"sh", "-c", "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                                             path + "' > '" + probe + "'"});
        return qxftest::ReadFile(probe);
    };
    EXPECT_EQ(packets(files[0]), packets(source));
    EXPECT_EQ(qxftest::RunCommand({"sh", "-c", "test -z \"$(ffmpeg -v error -i '" + files[0] + "' -f null - 2>&1)\""}), 0)
        << "the joined file decodes without a message";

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
        EXPECT_NE(std::find(keys.begin(), keys.end(), index[i]), keys.end()) << "entry " << i << ": packet " << index[i];
        if (i < sourceIndex.size()) {
            EXPECT_EQ(index[i], sourceIndex[i]) << "entry " << i;
        }
    }
    // And it shows its true length.
    EXPECT_NEAR(ProbedDuration(files[0], probe), ProbedDuration(source, probe), 0.05);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}
