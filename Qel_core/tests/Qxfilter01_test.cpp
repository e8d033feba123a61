// The engine library as the GUI uses it: libQxfilter01.so loaded by name from the program folder
// (this test program's folder, which also holds VtLog), every entry point bound by name.
#include "QelExports.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

// The names of the exported interface.
const std::set<std::string> kExports = {
    "Qel_StartCore", "Qel_EndCore", "Qel_RAND32", "Qel_AdjustInputVolume", "Qel_AdjustOutputVolume",
    "Qel_SetLogParams", "Qel_RegLogTraceCallBack", "Qel_GetLastErrInfo", "Qel_CoreReadStatus", "Qel_CoreReadAblity",
    "Qel_FileDownloadGetFileInfo", "Qel_FileDownloadStart", "Qel_FileDownloadCancel", "Qel_FileDownloadPause",
    "Qel_FileDownloadReset", "Qel_FileDownloadRegStatusCallBack", "Qel_FileDownloadRegStartCallBack",
    "Qel_FileDownloadRegResultCallback", "Qel_FileDownloadRegLoadCallBack", "Qel_FileDownloadRegStopCallBack",
    "Qel_FileDownloadRegCurrentInfoCallBack",
    "Qel_FileTranscoderGetFileInfo", "Qel_FileTranscoderGetFileInfoSync", "Qel_FileTranscoderAddSetting",
    "Qel_FileTranscoderChangeSetting", "Qel_FileTranscoderDelSetting", "Qel_FileTranscoderAddSourceFiles",
    "Qel_FileTranscoderStart", "Qel_FileTranscoderCancel", "Qel_FileTranscoderPause", "Qel_FileTranscoderReset",
    "Qel_FileTranscoderRegStatCallBack", "Qel_FileTranscoderRegResultCallback", "Qel_FileTranscoderRegLoadCallBack",
    "Qel_FileTranscoderRegCodeInfoCallBack", "Qel_FileTranscoderRegStartCallBack", "Qel_FileTranscoderRegStopCallBack",
    "Qel_NetTranscoderStart", "Qel_NetTranscoderStop", "Qel_NetTranscoderPause", "Qel_NetTranscoderAddSource",
    "Qel_NetTranscoderAddDest", "Qel_NetTranscoderDelSource", "Qel_NetTranscoderDelDest", "Qel_NetTranscoderReset",
    "Qel_NetTranscoderRegStatCallBack", "Qel_NetTranscoderRegResultCallback",
    "Qel_AudRecorderAddSetting", "Qel_AudRecorderDelSetting", "Qel_AudRecorderCommand", "Qel_AudRecorderOpenFile",
    "Qel_AudRecorderRegStatCallBack", "Qel_AudRecorderRegResultCallback",
    // For the Windows Media plug-in's index refresh.
    "Qel_IndexRecordAt",
};

std::string LibraryPath() { return loader::ProgramFolder() + "/" + loader::LibraryFileName("Qxfilter01.dll"); }

void* Library() {
    static void* handle = [] {
        std::string reason;
        void* h = loader::Load("Qxfilter01.dll", &reason);
        if (!h) ADD_FAILURE() << reason;
        return h;
    }();
    return handle;
}

template <typename Fn>
Fn Bind(const char* name) {
    Fn fn = loader::Bind<Fn>(Library(), name);
    if (!fn) ADD_FAILURE() << "missing entry point " << name;
    return fn;
}

#define QEL_BIND(name) Bind<decltype(&name)>(#name)

// ---------------------------------------------------------------- start-up report

struct Report {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    int id = -1;
    QelLogFunction logFunction = nullptr;
};

Report& TheReport() {
    static Report r;
    return r;
}

int Notify(int id, const void* record) {
    Report& r = TheReport();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.calls;
    r.id = id;
    if (record) std::memcpy(&r.logFunction, static_cast<const uint8_t*>(record) + offsetof(CoreOutputRecord, LogFunction),
                            sizeof r.logFunction);
    r.cv.notify_all();
    return 0;
}

bool WaitForReport() {
    Report& r = TheReport();
    std::unique_lock<std::mutex> lock(r.mutex);
    return r.cv.wait_for(lock, kPatience, [&] { return r.calls > 0; });
}

CoreStartRecord StartRecord(const std::string& logPath) {
    CoreStartRecord record{};
    std::memcpy(record.LogFilePath, logPath.data(), std::min(logPath.size(), sizeof record.LogFilePath - 1));
    return record;
}

std::string TempFolder() {
    char tmpl[] = "/tmp/qxfilter01_test_XXXXXX";
    return ::mkdtemp(tmpl) ? tmpl : "/tmp";
}

// In a child process: a failed check ends it with status 1 and says why.
void Require(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::_Exit(1);
}

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 24 ? line.substr(24) : line);
    return lines;
}

// ---------------------------------------------------------------- the names

TEST(Qxfilter01Exports, ExactlyTheInterfaceNames) {
    std::ifstream in(LibraryPath(), std::ios::binary);
    ASSERT_TRUE(in) << LibraryPath();
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
    std::set<std::string> names;
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, image.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings;
        std::memcpy(&strings, image.data() + eh.e_shoff + sh.sh_link * sizeof strings, sizeof strings);
        for (size_t s = 1; s < sh.sh_size / sizeof(Elf64_Sym); ++s) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + sh.sh_offset + s * sizeof sym, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL) continue;
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    EXPECT_EQ(names, kExports);
    for (const std::string& name : kExports) EXPECT_NE(loader::Symbol(Library(), name.c_str()), nullptr) << name;
}

// ---------------------------------------------------------------- start, log file and end

std::mutex g_loadMutex;
std::condition_variable g_loadCv;
int g_loadResult = -1;

int OnLoad(int, const void* record) {
    std::lock_guard<std::mutex> lock(g_loadMutex);
    std::memcpy(&g_loadResult, record, sizeof g_loadResult);
    g_loadCv.notify_all();
    return 0;
}

void StartCodes() {
    auto start = QEL_BIND(Qel_StartCore);
    Require(QEL_BIND(Qel_FileDownloadRegLoadCallBack)(0, OnLoad) == 0, "load callback");
    const CoreStartRecord record = StartRecord(TempFolder() + "/Corvasso.log");
    Require(start(19, 3, nullptr, Notify, QEL_VERSION_TEXT) == 17, "null record");
    Require(start(19, 3, &record, nullptr, QEL_VERSION_TEXT) == 17, "null callback");
    Require(start(19, 3, &record, Notify, nullptr) == 17, "null version text");
    Require(start(19, 3, &record, Notify, "Version 3.0.0.8 2008.11.20") == 18, "other version");
    Require(start(19, 3, &record, Notify, "Version 3.0.0.9 2008.11.20 ") == 18, "version with a blank");
    Require(start(21, 3, &record, Notify, "Version 3.0.0.8") == 18, "the version is checked first");
    Require(start(21, 3, &record, Notify, QEL_VERSION_TEXT) == 22, "type 21");
    Require(start(15, 3, &record, Notify, QEL_VERSION_TEXT) == 22, "type 15");
    // None of these started anything: the start now happens.
    Require(start(19, 3, &record, Notify, QEL_VERSION_TEXT) == 16, "start");
    // A request made as soon as the start has returned is queued and answered.
    SourceRecord source{};
    std::strcpy(source.Text, "http://127.0.0.1:9/a.mp3");
    Require(QEL_BIND(Qel_FileDownloadGetFileInfo)(&source) == 0, "probe posted right after the start");
    {
        std::unique_lock<std::mutex> lock(g_loadMutex);
        Require(g_loadCv.wait_for(lock, kPatience, [] { return g_loadResult != -1; }), "probe answered");
    }
    Require(WaitForReport(), "start-up report");
    Require(TheReport().id == 0 && TheReport().logFunction != nullptr, "report record");
    // The layer starts once per process.
    Require(start(19, 3, &record, Notify, QEL_VERSION_TEXT) == 255, "second start refused");
    Require(start(20, 3, &record, Notify, "any") == 255, "second start of type 20 refused");
    Require(TheReport().calls == 1, "one start-up report");
    std::_Exit(0);
}

void CallsBeforeTheStart() {
    SourceRecord source{};
    CoreLogParams params{};
    params.Active = 1;
    Require(QEL_BIND(Qel_FileDownloadGetFileInfo)(&source) == -2, "probe before the start");
    Require(QEL_BIND(Qel_FileDownloadCancel)(5) == -2, "cancel before the start");
    Require(QEL_BIND(Qel_SetLogParams)(&params) == -2, "log settings before the start");
    Require(QEL_BIND(Qel_FileDownloadPause)(5, 1) == -92, "pause before the start");
    Require(QEL_BIND(Qel_FileDownloadReset)() == 0, "reset before the start");
    Require(QEL_BIND(Qel_EndCore)() == 0, "end before the start");
    const CoreStartRecord record = StartRecord(TempFolder() + "/Corvasso.log");
    Require(QEL_BIND(Qel_StartCore)(19, 3, &record, Notify, QEL_VERSION_TEXT) == 16, "start after all that");
    Require(WaitForReport(), "start-up report");
    std::_Exit(0);
}

TEST(Qxfilter01Start, CallsBeforeTheStartTouchNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CallsBeforeTheStart(), ::testing::ExitedWithCode(0), "");
}

TEST(Qxfilter01Start, CodesAndOneStartPerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartCodes(), ::testing::ExitedWithCode(0), "");
}

void StartQuietTranscoder() {
    const CoreStartRecord record = StartRecord(TempFolder() + "/Corvasso.log");
    Require(QEL_BIND(Qel_StartCore)(20, 7, &record, Notify, "no version at all") == 16, "type 20 starts");
    Require(WaitForReport(), "start-up report");
    CoreAbility ability{};
    Require(QEL_BIND(Qel_CoreReadAblity)(&ability) == 0, "ability");
    Require(ability.AppType == 20 && ability.ClientArg == 7, "type 20 kept");
    std::_Exit(0);
}

TEST(Qxfilter01Start, Type20IgnoresTheVersionText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartQuietTranscoder(), ::testing::ExitedWithCode(0), "");
}

std::mutex g_traceMutex;
std::vector<std::string> g_trace;

void Trace(const char* line) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_trace.emplace_back(line);
}

void LifeCycle() {
    const std::string log = TempFolder() + "/Corvasso.log";
    const CoreStartRecord record = StartRecord(log);
    Require(QEL_BIND(Qel_StartCore)(19, 3, &record, Notify, QEL_VERSION_TEXT) == 16, "start");
    Require(WaitForReport(), "start-up report");
    Require(QEL_BIND(Qel_RegLogTraceCallBack)(Trace) == 0, "trace callback");
    CoreLogParams params{};
    params.Active = 1;
    params.Level = 4;
    params.Module = 0;
    Require(QEL_BIND(Qel_SetLogParams)(&params) == 0, "log parameters");
    // Its own key line met the old level at the sender; once a marker has come back through the
    // trace callback the new settings are in force, and a second call's line is logged.
    TheReport().logFunction(-1, "marker");
    for (auto until = std::chrono::steady_clock::now() + kPatience;;) {
        {
            std::lock_guard<std::mutex> lock(g_traceMutex);
            if (std::find(g_trace.begin(), g_trace.end(), "marker") != g_trace.end()) break;
        }
        Require(std::chrono::steady_clock::now() < until, "marker line");
        std::this_thread::yield();
    }
    Require(QEL_BIND(Qel_SetLogParams)(&params) == 0, "log parameters again");
    TheReport().logFunction(-1, "UI Trace: Click 'Start'. http://me:secret@radio.example/live %s%n");
    TheReport().logFunction(5, "UI Trace: Debug: filtered out");
    Require(QEL_BIND(Qel_FileDownloadPause)(4711, 1) == -92, "pause of an unknown job");
    Require(QEL_BIND(Qel_EndCore)() == 0, "end");

    const auto lines = FileLines(log);
    Require(lines.size() >= 4, "log file lines");
    Require(lines[0] == "Corvasso Version 3.0.0.9 2008.11.20 is starting...", "first line: " + lines[0]);
    Require(lines[1] == "Allot memory method: 0", "second line: " + lines[1]);
    Require(lines.back() == "Closing...", "last line: " + lines.back());
    auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    Require(std::any_of(lines.begin(), lines.end(),
                        [](const std::string& l) { return l.rfind("Set log setting. Active:1; Module: 0; Level: 4; .", 0) == 0; }),
            "the settings line");
    Require(has("UI Trace: Click 'Start'. http://radio.example/live %s%n"), "the GUI's line, without its password");
    Require(!has("UI Trace: Debug: filtered out"), "a debug line above the level");
    for (const std::string& l : lines) Require(l.find("secret") == std::string::npos, "no password in the file");
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        Require(std::find(g_trace.begin(), g_trace.end(), "UI Trace: Click 'Start'. http://radio.example/live %s%n") !=
                    g_trace.end(),
                "the trace callback got the line");
    }
    std::_Exit(0);
}

TEST(Qxfilter01Life, StartLogAndEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LifeCycle(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- every export, bad arguments

class Qxfilter01Running : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool started = false;
        if (started) return;
        started = true;
        static const CoreStartRecord record = StartRecord(TempFolder() + "/Corvasso.log");
        ASSERT_EQ(QEL_BIND(Qel_StartCore)(19, 3, &record, Notify, QEL_VERSION_TEXT), 16);
        ASSERT_TRUE(WaitForReport());
    }
};

struct ExportCase {
    const char* call;
    std::function<int()> run;
    int expected;
};

TEST_F(Qxfilter01Running, EveryExportAnswersItsChecks) {
    auto source = std::make_unique<SourceRecord>();
    std::strcpy(source->Text, "/music/a.wav");
    auto chain = std::make_unique<SourceNode>();
    std::strcpy(chain->Source.Text, "/music/a.wav");
    auto params = std::make_unique<FileDownloadParams>();
    auto outputs = std::make_unique<CodecSetNode>();
    auto set = std::make_unique<CodecSet>();
    auto channel = std::make_unique<ChannelSet>();
    auto info = std::make_unique<StreamTransInfo>();
    CoreStatus status{};
    CoreStatusEx statusEx{};
    int settingId = 1;
    int setting = 0;
    const SourceRecord* S = source.get();
    const SourceNode* N = chain.get();
    const FileDownloadParams* P = params.get();
    const CodecSetNode* O = outputs.get();
    CodecSet* C = set.get();
    const ChannelSet* H = channel.get();

    auto getLastErr = QEL_BIND(Qel_GetLastErrInfo);
    auto readStatus = QEL_BIND(Qel_CoreReadStatus);
    auto readAbility = QEL_BIND(Qel_CoreReadAblity);
    auto setLog = QEL_BIND(Qel_SetLogParams);
    auto regTrace = QEL_BIND(Qel_RegLogTraceCallBack);
    auto dlInfo = QEL_BIND(Qel_FileDownloadGetFileInfo);
    auto dlStart = QEL_BIND(Qel_FileDownloadStart);
    auto dlCancel = QEL_BIND(Qel_FileDownloadCancel);
    auto dlPause = QEL_BIND(Qel_FileDownloadPause);
    auto dlReset = QEL_BIND(Qel_FileDownloadReset);
    auto ftInfo = QEL_BIND(Qel_FileTranscoderGetFileInfo);
    auto ftSync = QEL_BIND(Qel_FileTranscoderGetFileInfoSync);
    auto ftAdd = QEL_BIND(Qel_FileTranscoderAddSetting);
    auto ftChange = QEL_BIND(Qel_FileTranscoderChangeSetting);
    auto ftDel = QEL_BIND(Qel_FileTranscoderDelSetting);
    auto ftSources = QEL_BIND(Qel_FileTranscoderAddSourceFiles);
    auto ftStart = QEL_BIND(Qel_FileTranscoderStart);
    auto ftCancel = QEL_BIND(Qel_FileTranscoderCancel);
    auto ftPause = QEL_BIND(Qel_FileTranscoderPause);
    auto ftReset = QEL_BIND(Qel_FileTranscoderReset);
    auto ntStart = QEL_BIND(Qel_NetTranscoderStart);
    auto ntStop = QEL_BIND(Qel_NetTranscoderStop);
    auto ntPause = QEL_BIND(Qel_NetTranscoderPause);
    auto ntAddSource = QEL_BIND(Qel_NetTranscoderAddSource);
    auto ntAddDest = QEL_BIND(Qel_NetTranscoderAddDest);
    auto ntDelSource = QEL_BIND(Qel_NetTranscoderDelSource);
    auto ntDelDest = QEL_BIND(Qel_NetTranscoderDelDest);
    auto ntReset = QEL_BIND(Qel_NetTranscoderReset);
    auto arAdd = QEL_BIND(Qel_AudRecorderAddSetting);
    auto arDel = QEL_BIND(Qel_AudRecorderDelSetting);
    auto arCommand = QEL_BIND(Qel_AudRecorderCommand);
    auto arOpen = QEL_BIND(Qel_AudRecorderOpenFile);

    const std::vector<ExportCase> cases = {
        // Start, end and general (started already: a second start is refused).
        {"StartCore(null record)", [&] { return QEL_BIND(Qel_StartCore)(19, 3, nullptr, Notify, QEL_VERSION_TEXT); }, 17},
        {"AdjustInputVolume()", [] { return QEL_BIND(Qel_AdjustInputVolume)(); }, 0},
        {"AdjustOutputVolume()", [] { return QEL_BIND(Qel_AdjustOutputVolume)(); }, 0},
        // Log and status.
        {"SetLogParams(null)", [&] { return setLog(nullptr); }, -3},
        {"RegLogTraceCallBack(null)", [&] { return regTrace(nullptr); }, 0},
        {"GetLastErrInfo(null)", [&] { return getLastErr(nullptr); }, -3},
        {"CoreReadStatus(null, ex)", [&] { return readStatus(nullptr, &statusEx); }, -3},
        {"CoreReadStatus(status, null)", [&] { return readStatus(&status, nullptr); }, -3},
        {"CoreReadStatus(status, ex)", [&] { return readStatus(&status, &statusEx); }, 0},
        {"CoreReadAblity(null)", [&] { return readAbility(nullptr); }, -3},
        // File download.
        {"FileDownloadGetFileInfo(null)", [&] { return dlInfo(nullptr); }, -4},
        {"FileDownloadStart(0, ...)", [&] { return dlStart(0, N, P); }, -4},
        {"FileDownloadStart(id, null, params)", [&] { return dlStart(5, nullptr, P); }, -4},
        {"FileDownloadStart(id, sources, null)", [&] { return dlStart(5, N, nullptr); }, -4},
        {"FileDownloadCancel(0)", [&] { return dlCancel(0); }, -4},
        {"FileDownloadCancel(unknown)", [&] { return dlCancel(5); }, 0},
        {"FileDownloadPause(0, 1)", [&] { return dlPause(0, 1); }, -4},
        {"FileDownloadPause(unknown, 1)", [&] { return dlPause(5, 1); }, -92},
        {"FileDownloadReset()", [&] { return dlReset(); }, 0},
        {"FileDownloadRegStatusCallBack(0, null)", [] { return QEL_BIND(Qel_FileDownloadRegStatusCallBack)(0, nullptr); }, 0},
        {"FileDownloadRegStartCallBack(0, null)", [] { return QEL_BIND(Qel_FileDownloadRegStartCallBack)(0, nullptr); }, 0},
        {"FileDownloadRegResultCallback(0, null)", [] { return QEL_BIND(Qel_FileDownloadRegResultCallback)(0, nullptr); }, 0},
        {"FileDownloadRegLoadCallBack(0, null)", [] { return QEL_BIND(Qel_FileDownloadRegLoadCallBack)(0, nullptr); }, 0},
        {"FileDownloadRegStopCallBack(0, null)", [] { return QEL_BIND(Qel_FileDownloadRegStopCallBack)(0, nullptr); }, 0},
        {"FileDownloadRegCurrentInfoCallBack(0, null)",
         [] { return QEL_BIND(Qel_FileDownloadRegCurrentInfoCallBack)(0, nullptr); }, 0},
        // File transcoder.
        {"FileTranscoderGetFileInfo(null)", [&] { return ftInfo(nullptr); }, -4},
        {"FileTranscoderGetFileInfoSync(null, info)", [&] { return ftSync(nullptr, info.get()); }, -4},
        {"FileTranscoderGetFileInfoSync(source, info)", [&] { return ftSync(S, info.get()); }, -71},
        {"FileTranscoderAddSetting(0, ...)", [&] { return ftAdd(0, C, S); }, -4},
        {"FileTranscoderAddSetting(id, null, input)", [&] { return ftAdd(5, nullptr, S); }, -4},
        {"FileTranscoderAddSetting(id, set, null)", [&] { return ftAdd(5, C, nullptr); }, -4},
        {"FileTranscoderAddSetting(unknown, ...)", [&] { return ftAdd(5, C, S); }, -70},
        {"FileTranscoderChangeSetting(0, ...)", [&] { return ftChange(0, C, S); }, -4},
        {"FileTranscoderChangeSetting(unknown, ...)", [&] { return ftChange(5, C, S); }, -70},
        {"FileTranscoderDelSetting(0, id)", [&] { return ftDel(0, &settingId); }, -4},
        {"FileTranscoderDelSetting(id, null)", [&] { return ftDel(5, nullptr); }, -4},
        {"FileTranscoderDelSetting(unknown, id)", [&] { return ftDel(5, &settingId); }, -70},
        {"FileTranscoderAddSourceFiles(0, sources)", [&] { return ftSources(0, N); }, -4},
        {"FileTranscoderAddSourceFiles(id, null)", [&] { return ftSources(5, nullptr); }, -4},
        {"FileTranscoderAddSourceFiles(unknown, sources)", [&] { return ftSources(5, N); }, -70},
        {"FileTranscoderStart(0, ...)", [&] { return ftStart(0, O, N, P); }, -4},
        {"FileTranscoderStart(id, null, ...)", [&] { return ftStart(5, nullptr, N, P); }, -4},
        {"FileTranscoderStart(id, outputs, null, params)", [&] { return ftStart(5, O, nullptr, P); }, -4},
        {"FileTranscoderStart(id, outputs, sources, null)", [&] { return ftStart(5, O, N, nullptr); }, -4},
        {"FileTranscoderCancel(0)", [&] { return ftCancel(0); }, -4},
        {"FileTranscoderCancel(unknown)", [&] { return ftCancel(5); }, 0},
        {"FileTranscoderPause(0, 1)", [&] { return ftPause(0, 1); }, -4},
        {"FileTranscoderPause(unknown, 1)", [&] { return ftPause(5, 1); }, -70},
        {"FileTranscoderReset()", [&] { return ftReset(); }, 0},
        {"FileTranscoderRegStatCallBack(0, null)", [] { return QEL_BIND(Qel_FileTranscoderRegStatCallBack)(0, nullptr); }, 0},
        {"FileTranscoderRegResultCallback(0, null)", [] { return QEL_BIND(Qel_FileTranscoderRegResultCallback)(0, nullptr); }, 0},
        {"FileTranscoderRegLoadCallBack(0, null)", [] { return QEL_BIND(Qel_FileTranscoderRegLoadCallBack)(0, nullptr); }, 0},
        {"FileTranscoderRegCodeInfoCallBack(0, null)",
         [] { return QEL_BIND(Qel_FileTranscoderRegCodeInfoCallBack)(0, nullptr); }, 0},
        {"FileTranscoderRegStartCallBack(0, null)", [] { return QEL_BIND(Qel_FileTranscoderRegStartCallBack)(0, nullptr); }, 0},
        {"FileTranscoderRegStopCallBack(0, null)", [] { return QEL_BIND(Qel_FileTranscoderRegStopCallBack)(0, nullptr); }, 0},
        // Network transcoder.
        {"NetTranscoderStart(0, ...)", [&] { return ntStart(0, H, H); }, -4},
        {"NetTranscoderStart(id, null, dests)", [&] { return ntStart(5, nullptr, H); }, -4},
        {"NetTranscoderStart(id, sources, null)", [&] { return ntStart(5, H, nullptr); }, -4},
        {"NetTranscoderStop(0)", [&] { return ntStop(0); }, -4},
        {"NetTranscoderStop(unknown)", [&] { return ntStop(5); }, -80},
        {"NetTranscoderPause(0, 1)", [&] { return ntPause(0, 1); }, -4},
        {"NetTranscoderPause(unknown, 1)", [&] { return ntPause(5, 1); }, -80},
        {"NetTranscoderAddSource(0, channel)", [&] { return ntAddSource(0, H); }, -4},
        {"NetTranscoderAddSource(id, null)", [&] { return ntAddSource(5, nullptr); }, -4},
        {"NetTranscoderAddSource(unknown, channel)", [&] { return ntAddSource(5, H); }, -80},
        {"NetTranscoderAddDest(0, channel)", [&] { return ntAddDest(0, H); }, -4},
        {"NetTranscoderAddDest(id, null)", [&] { return ntAddDest(5, nullptr); }, -4},
        {"NetTranscoderAddDest(unknown, channel)", [&] { return ntAddDest(5, H); }, -80},
        {"NetTranscoderDelSource(0, 1)", [&] { return ntDelSource(0, 1); }, -4},
        {"NetTranscoderDelSource(id, 0)", [&] { return ntDelSource(5, 0); }, -4},
        {"NetTranscoderDelSource(unknown, 1)", [&] { return ntDelSource(5, 1); }, -80},
        {"NetTranscoderDelDest(0, 1)", [&] { return ntDelDest(0, 1); }, -4},
        {"NetTranscoderDelDest(id, 0)", [&] { return ntDelDest(5, 0); }, -4},
        {"NetTranscoderDelDest(unknown, 1)", [&] { return ntDelDest(5, 1); }, -80},
        {"NetTranscoderReset()", [&] { return ntReset(); }, 0},
        {"NetTranscoderRegStatCallBack(0, null)", [] { return QEL_BIND(Qel_NetTranscoderRegStatCallBack)(0, nullptr); }, 0},
        {"NetTranscoderRegResultCallback(0, null)", [] { return QEL_BIND(Qel_NetTranscoderRegResultCallback)(0, nullptr); }, 0},
        // Audio recorder.
        {"AudRecorderAddSetting(0, ...)", [&] { return arAdd(0, C, S); }, -4},
        {"AudRecorderAddSetting(id, null, dest)", [&] { return arAdd(5, nullptr, S); }, -4},
        {"AudRecorderAddSetting(id, set, null)", [&] { return arAdd(5, C, nullptr); }, -4},
        {"AudRecorderAddSetting(unknown, ...)", [&] { return arAdd(5, C, S); }, -90},
        {"AudRecorderDelSetting(0, id)", [&] { return arDel(0, &settingId); }, -4},
        {"AudRecorderDelSetting(id, null)", [&] { return arDel(5, nullptr); }, -4},
        {"AudRecorderDelSetting(unknown, id)", [&] { return arDel(5, &settingId); }, -90},
        {"AudRecorderCommand(0, stop)", [&] { return arCommand(0, 0, nullptr, 0); }, -4},
        {"AudRecorderCommand(id, record, null)", [&] { return arCommand(5, 9, nullptr, 0); }, -4},
        {"AudRecorderCommand(id, play, null)", [&] { return arCommand(5, 1, nullptr, 0); }, -4},
        {"AudRecorderCommand(id, loop, null)", [&] { return arCommand(5, 10, nullptr, 0); }, -4},
        {"AudRecorderCommand(id, 6)", [&] { return arCommand(5, 6, &setting, 0); }, -1},
        {"AudRecorderCommand(id, unknown command)", [&] { return arCommand(5, 12, &setting, 0); }, -1},
        {"AudRecorderCommand(id, stop all)", [&] { return arCommand(5, 11, nullptr, 0); }, 0},
        {"AudRecorderOpenFile(0)", [&] { return arOpen(0); }, -4},
        {"AudRecorderOpenFile(1)", [&] { return arOpen(1); }, -1},
        {"AudRecorderRegStatCallBack(0, null)", [] { return QEL_BIND(Qel_AudRecorderRegStatCallBack)(0, nullptr); }, 0},
        {"AudRecorderRegResultCallback(0, null)", [] { return QEL_BIND(Qel_AudRecorderRegResultCallback)(0, nullptr); }, 0},
    };
    for (const ExportCase& c : cases) EXPECT_EQ(c.run(), c.expected) << c.call;

    // Nothing of the above made a job but the recorder of OpenFile(1), which stays after its play
    // setting was refused (the recorders the commands made went with stop-all).
    ASSERT_EQ(readStatus(&status, &statusEx), 0);
    EXPECT_EQ(+status.FileDownloaders, 0);
    EXPECT_EQ(+status.FileTranscoders, 0);
    EXPECT_EQ(+status.NetTranscoders, 0);
    EXPECT_EQ(+status.AudioRecorders, 1);
}

TEST_F(Qxfilter01Running, JobIdsAreNeverZeroAndDoNotRepeat) {
    auto rand32 = QEL_BIND(Qel_RAND32);
    std::set<uint32_t> ids;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t id = rand32();
        ASSERT_NE(id, 0u);
        ids.insert(id);
    }
    EXPECT_GE(ids.size(), 990u);
}

}  // namespace
