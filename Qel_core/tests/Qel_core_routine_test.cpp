// The routine module on a running engine: start-up report, the cores it starts, the dispatch of
// engine messages with its unexpected paths, the request handlers with stub callbacks, the job
// calls carried out on the routine task, and the engine's end.
#include "Qel_core_routine.h"

#include "Qel_core_dec.h"
#include "Qel_core_enc.h"
#include "Qel_core_func.h"
#include "Qel_core_log.h"
#include "Qel_core_msg.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using enginetest::kPatience;
using enginetest::Settle;
using enginetest::TraceLog;

// ---------------------------------------------------------------- a stream reader that counts

struct ReaderCalls {
    std::mutex mutex;
    std::vector<std::string> events;
    StreamReaderTraceCallback trace = nullptr;
    void Add(std::string e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(e));
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

ReaderCalls& Reader() {
    static ReaderCalls calls;
    return calls;
}

StreamReaderApi FakeReader() {
    static int module;
    StreamReaderApi api{};
    api.Module = &module;
    api.PlaylistRegTrace = [](StreamReaderTraceCallback cb) {
        Reader().trace = cb;
        Reader().Add("regtrace");
    };
    api.FilterReset = [] { Reader().Add("reset"); };
    api.FilterRegGetAuthInfo = [](StreamReaderAuthCallback) { Reader().Add("auth"); };
    api.FilterRegGetVADInfo = [](StreamReaderVadCallback cb) { Reader().Add(cb ? "vad" : "vad(null)"); };
    return api;
}

void StartEngine() {
    static const StreamReaderApi reader = FakeReader();
    enginetest::StartEngineOnce(&reader);
}

// ---------------------------------------------------------------- messages from outside

// Sends a message from `sender` to module 8 with the type (when given) and `body` bytes of body.
void Inject(uint32_t sender, int type, const std::vector<uint8_t>& body = {}) {
    const uint16_t length = static_cast<uint16_t>((type >= 0 ? 2 : 0) + body.size());
    VOS_MsgHeader* msg = VOS_AllocMsg(sender, length);
    ASSERT_NE(msg, nullptr);
    msg->ulRecvNode = VOS_LocalNodeId;
    msg->ulRecvPid = QEL_MODULE_ROUTINE;
    uint8_t* payload = VOS_MsgPayload(msg);
    if (type >= 0) {
        const uint16_t t = static_cast<uint16_t>(type);
        std::memcpy(payload, &t, 2);
        payload += 2;
    }
    if (!body.empty()) std::memcpy(payload, body.data(), body.size());
    ASSERT_EQ(VOS_SendMsg(sender, msg), VOS_OK);
}

// The body of a task result or progress message with the given session pointer.
template <typename Msg>
std::vector<uint8_t> BodyWithSession(const void* session) {
    Msg msg{};
    msg.Session = const_cast<void*>(session);
    const auto* begin = reinterpret_cast<const uint8_t*>(&msg) + sizeof(QelMsgHead);
    return std::vector<uint8_t>(begin, begin + sizeof(Msg) - sizeof(QelMsgHead));
}

// An address that is no session of any core.
const void* const kStaleSession = reinterpret_cast<const void*>(uintptr_t{0x5E5510});

class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartEngine();
        enginetest::SetLog(1, 5, 0);
        TraceLog::Get().Clear();
    }
};

// ---------------------------------------------------------------- start

TEST_F(RoutineTest, StartupReportCarriesTheLogFunctionFromTheMessageTask) {
    enginetest::StartupReport& report = enginetest::Report();
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.id, 0);
    EXPECT_TRUE(report.onRoutineTask);
    const QelLogFunction logFunction = report.record.LogFunction;
    EXPECT_EQ(logFunction, &QelPluginTrace);
    for (uint8_t b : report.record.Reserved0) ASSERT_EQ(b, 0);

    CoreAbility ability{};
    ASSERT_EQ(Qel_CoreReadAblity(&ability), 0);
    EXPECT_EQ(+ability.AppType, QEL_APP_FILE_DOWNLOADER);
    EXPECT_EQ(+ability.ClientArg, 3u);
    EXPECT_STREQ(ability.Maker, "Veltrane Software Corporation");
    EXPECT_STREQ(ability.Engine, "QEL Core");
    EXPECT_STREQ(ability.Version, "0.50");
    EXPECT_STREQ(ability.Date, "2003-11-25");
    EXPECT_EQ(+ability.RoutineTimers, 12);
    EXPECT_EQ(+ability.EncSessions, 16);
    EXPECT_EQ(+ability.DecSessions, 16);
    EXPECT_EQ(+ability.SsrcRows, 8);
    EXPECT_EQ(+ability.DecSsrcTableSize, 128);
    EXPECT_EQ(+ability.EncSsrcTableSize, 128);
}

TEST_F(RoutineTest, TheTickRunsWithoutWindowOrMessageLoop) {
    // This process has no window and runs no message loop; the layer's own timer thread ticks.
    const uint64_t start = VOS_TickTotal();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (VOS_TickTotal() < start + 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GE(VOS_TickTotal(), start + 3);
}

TEST_F(RoutineTest, StreamReaderTableIsKeptAndItsTraceRelayed) {
    const auto events = Reader().Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "regtrace");
    for (const std::string& e : events) EXPECT_NE(e, "auth");  // the GUI's own entry
    const Filter_RegGetAuthInfoFn auth = QelStreamReader().FilterRegGetAuthInfo;
    EXPECT_EQ(auth, nullptr);
    ASSERT_NE(Reader().trace, nullptr);
    Reader().trace(QEL_LOG_ALWAYS, "STREAM READER Trace: got %s 100%");
    Settle();
    EXPECT_EQ(TraceLog::Get().Count("STREAM READER Trace: got %s 100%"), 1u);
    // The table lacks the playlist and filter entries that every probe needs.
    EXPECT_EQ(IsStreamReaderReady(), 0);
}

TEST_F(RoutineTest, CoresAreRunning) {
    // Each core's semaphore exists, and an address that is no session is never followed.
    auto* stale = static_cast<EncSession*>(const_cast<void*>(kStaleSession));
    EXPECT_EQ(QEL_SetEncSessionStatus(stale, 1), QEL_INVALID_PARAMS);
    EXPECT_EQ(QEL_SetDecSessionStatus(static_cast<DecSession*>(const_cast<void*>(kStaleSession)), 1), QEL_INVALID_PARAMS);
    EXPECT_EQ(Qel_DeleteOneEncSession(stale), QEL_NO_SUCH_SESSION);
    EXPECT_EQ(QelFindCBBySession(QEL_MODULE_ENC, kStaleSession), nullptr);
    EXPECT_EQ(QelFindCBBySession(QEL_MODULE_DEC, kStaleSession), nullptr);
    EXPECT_EQ(QelFindCBBySession(QEL_MODULE_ROUTINE, kStaleSession), nullptr);
    // A tick reaches task ENC through "T_E".
    TimerForSessionEncPacket(3, 0);
    EXPECT_TRUE(TraceLog::Get().WaitFor("Debug(TimerForSessionEncPacket): current msg num: "));
    EXPECT_TRUE(TraceLog::Get().WaitFor("Debug(QelCoreEncMain): current msg num: "));
}

// ---------------------------------------------------------------- dispatch

struct DispatchCase {
    const char* what;
    uint32_t sender;
    int type;  // -1: a message without payload
    std::vector<uint8_t> body;
    const char* line;
};

TEST_F(RoutineTest, DispatchTable) {
    const std::vector<DispatchCase> cases = {
        {"timer module", 1, 0, {}, "DEBUG(QelRoutineHandleTimerMsg): enter! "},
        {"decoder, unknown type", 9, 7, {}, "Unexpected(QelRoutineHandleDecMsg): Enter default path! "},
        {"encoder, unknown type", 10, 7, {}, "Unexpected(QelRoutineHandleEncMsg): Enter default path! "},
        {"foreign module", 3, 35, {}, "Unexpected(QelCoreRoutineMsgHandler): Enter default path! "},
        {"capture module", 12, 0, {}, "Unexpected(QelCoreRoutineMsgHandler): Enter default path! "},
        {"self, unknown type", 8, 99, {}, "Unexpected(QelRoutineHandleSelfMsg): Enter default path! "},
        {"self, no type", 8, -1, {}, "Unexpected(QelRoutineHandleSelfMsg): Enter default path! "},
        {"second routine start", 8, QelMsg_RoutineStart, {}, "Unexpected(QelRoutineHandleSelfMsg): Enter default path! "},
        {"call nobody waits for", 8, QelMsg_RoutineCall, std::vector<uint8_t>(sizeof(void*), 0x5A),
         "Unexpected(QelRoutineHandleSelfMsg): Enter default path! "},
        {"probe without body", 8, QelMsg_GetDownloadFileInfo, {}, "Warning: The input indicator is NULL!  "},
        {"start without body", 8, QelMsg_StartFiledownload, {1, 0, 0, 0}, "Warning: The input indicator is NULL!  "},
        {"stop without body", 8, QelMsg_StopFiledownload, {}, "Warning: The input indicator is NULL!  "},
        {"conversion probe without body", 8, QelMsg_GetMediaFileInfo, {}, "Warning: The input indicator is NULL!  "},
        {"conversion start without body", 8, QelMsg_StartFiletrans, {}, "Warning: The input indicator is NULL!  "},
        {"conversion stop without body", 8, QelMsg_StopFiletrans, {}, "Warning: The input indicator is NULL!  "},
        {"task result without body", 9, QelMsg_TaskResult, {}, "Warning: The input indicator is NULL!  "},
        {"task result without session", 10, QelMsg_TaskResult, BodyWithSession<QelTaskResultMsg>(nullptr),
         "Warning: The input indicator is NULL!  "},
        {"progress without session", 9, QelMsg_TaskDynaInfo, BodyWithSession<QelTaskDynaInfoMsg>(nullptr),
         "Warning: The input indicator is NULL!  "},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        TraceLog::Get().Clear();
        Inject(c.sender, c.type, c.body);
        // Timer messages go to the group's second message task.
        if (c.sender == 1) {
            ASSERT_TRUE(TraceLog::Get().WaitFor(c.line));
        }
        Settle();
        EXPECT_EQ(TraceLog::Get().Count(c.line), 1u);
    }
    EXPECT_EQ(enginetest::Report().calls, 1);
}

TEST_F(RoutineTest, MessagesForOtherReceiversAreIgnored) {
    QelJobIdMsg msg{};
    msg.Head.Header.ulSendNode = VOS_LocalNodeId;
    msg.Head.Header.ulSendPid = 3;
    msg.Head.Header.usLength = QelPayloadLength<QelJobIdMsg>();
    msg.Head.Type = QelMsg_StopFiledownload;
    const uint32_t receivers[][2] = {{0, QEL_MODULE_ROUTINE}, {VOS_LocalNodeId, QEL_MODULE_LOG}, {VOS_LocalNodeId, QEL_MODULE_ROUTINE}};
    for (const auto& r : receivers) {
        msg.Head.Header.ulRecvNode = r[0];
        msg.Head.Header.ulRecvPid = r[1];
        QelCoreRoutineMsgHandler(&msg.Head.Header);
    }
    QelCoreRoutineMsgHandler(nullptr);
    Settle();
    // Only the message for this node and module 8 was read.
    EXPECT_EQ(TraceLog::Get().Count("Unexpected(QelCoreRoutineMsgHandler): Enter default path! "), 1u);
}

TEST_F(RoutineTest, MissingSessionsAreWarnedOnTheFirstAndEveryHundredth) {
    // Any 200 misses in a row hold exactly two multiples of 100 of the running count. A task
    // result takes 69 blocks of the message pool, so they go in batches.
    for (int i = 0; i < 200; ++i) {
        Inject(QEL_MODULE_ENC, QelMsg_TaskResult, BodyWithSession<QelTaskResultMsg>(kStaleSession));
        Inject(QEL_MODULE_DEC, QelMsg_TaskDynaInfo, BodyWithSession<QelTaskDynaInfoMsg>(kStaleSession));
        if (i % 10 == 9) Settle();
    }
    EXPECT_EQ(TraceLog::Get().Count("Warning(QelReportTaskResult): Can't find invalid pCB out by session handle!"), 2u);
    EXPECT_EQ(TraceLog::Get().Count("Warning(QelReportTaskDynaInfo): Can't find invalid pCB out by session handle!"), 2u);
}

struct AppCase {
    int32_t appType;
    const char* resultLine;
    const char* progressLine;  // null: progress of that type is ignored
};

TEST_F(RoutineTest, ResultsAndProgressGoToTheApplicationOfTheControlBlock) {
    const AppCase cases[] = {
        {QEL_APP_AUDIO_RECORDER, "Warning(Qel_ProcessResultAudRec): error in FindAudRecorderByCB! ", nullptr},
        {QEL_APP_FILE_TRANSCODER, "Error code: -70; Error description: (Qel_ProcessResultFiletrans): Filetranscoder does't exist!",
         "Error code: -70; Error description: (Qel_ProcessResultFiletrans): Filetranscoder does't exist!"},
        {QEL_APP_NET_TRANSCODER, "Error code: -80; Error description: (Qel_ProcessResultNettrans): nettranscoder does't exist!",
         nullptr},
        {QEL_APP_FILE_DOWNLOADER, "(Qel_ProcessResultFiledownload): file downloader(/music/a.mp3) does't exist!",
         "Error code: -92; Error description: (Qel_ProcessDynamicInfoFiledownload): Filedownloader does't exist!"},
        {5, "Unexpected(QelReportTaskResult): Enter default path! ", "Unexpected(QelReportTaskDynaInfo): Enter default path! "},
    };
    for (const AppCase& c : cases) {
        SCOPED_TRACE(c.appType);
        TraceLog::Get().Clear();
        auto result = std::make_unique<QelTaskResultMsg>();
        std::strcpy(result->Path, "/music/a.mp3");
        QelTaskDynaInfoMsg progress{};
        CoreCB cb{1, c.appType, nullptr, nullptr};
        QelRunOnRoutine([&] {
            QelDispatchTaskResult(result.get(), &cb);
            return 0;
        });
        Settle();
        EXPECT_EQ(TraceLog::Get().Count(c.resultLine), 1u);
        TraceLog::Get().Clear();
        QelRunOnRoutine([&] {
            QelDispatchTaskDynaInfo(&progress, &cb);
            return 0;
        });
        Settle();
        if (c.progressLine) {
            EXPECT_EQ(TraceLog::Get().Count(c.progressLine), 1u);
        } else {
            EXPECT_TRUE(TraceLog::Get().Lines().empty());
        }
    }
}

// ---------------------------------------------------------------- request handlers

struct Answer {
    std::string kind;
    int id;
    int result;
    std::string text;
    bool statusNull;
};

std::mutex g_answerMutex;
std::vector<Answer> g_answers;

void Record(Answer a) {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    g_answers.push_back(std::move(a));
}

std::vector<Answer> TakeAnswers() {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    return std::exchange(g_answers, {});
}

int OnDownloadLoad(int id, const void* rec) {
    const auto* r = static_cast<const DownloadLoadResult*>(rec);
    Record({"load", id, r->Result, r->Source.Text, true});
    return 0;
}
int OnDownloadStart(int id, const void* rec) {
    const auto* r = static_cast<const JobStartResult*>(rec);
    Record({"start", id, r->Result, "", r->Status == nullptr});
    return 0;
}
int OnDownloadStop(int id, const void* rec) {
    Record({"stop", id, static_cast<const JobStopResult*>(rec)->Result, "", true});
    return 0;
}
int OnTransLoad(int id, const void* rec) {
    const auto* r = static_cast<const TransLoadResult*>(rec);
    Record({"trans load", id, r->Result, r->Source.Text, true});
    return 0;
}
int OnTransStart(int id, const void* rec) {
    Record({"trans start", id, static_cast<const JobStartResult*>(rec)->Result, "", true});
    return 0;
}
int OnTransStop(int id, const void* rec) {
    Record({"trans stop", id, static_cast<const JobStopResult*>(rec)->Result, "", true});
    return 0;
}

void RegisterCallbacks(bool on) {
    ASSERT_EQ(Qel_FileDownloadRegLoadCallBack(0, on ? OnDownloadLoad : nullptr), 0);
    ASSERT_EQ(Qel_FileDownloadRegStartCallBack(0, on ? OnDownloadStart : nullptr), 0);
    ASSERT_EQ(Qel_FileDownloadRegStopCallBack(0, on ? OnDownloadStop : nullptr), 0);
    ASSERT_EQ(Qel_FileTranscoderRegLoadCallBack(0, on ? OnTransLoad : nullptr), 0);
    ASSERT_EQ(Qel_FileTranscoderRegStartCallBack(0, on ? OnTransStart : nullptr), 0);
    ASSERT_EQ(Qel_FileTranscoderRegStopCallBack(0, on ? OnTransStop : nullptr), 0);
}

SourceRecord Source(const std::string& text) {
    SourceRecord s{};
    s.TextLength = static_cast<int32_t>(text.size());
    std::memcpy(s.Text, text.data(), text.size());
    s.StreamType = 1;
    return s;
}

// Posts every request once: download probe, start and stop, conversion probe, start and stop.
void PostEveryRequest() {
    const SourceRecord source = Source("http://host/a.mp3");
    auto chain = std::make_unique<SourceNode[]>(2);
    chain[0].Source = Source("http://host/one.mp3");
    chain[0].Next = &chain[1];
    chain[1].Source = Source("http://host/two.mp3");
    auto params = std::make_unique<FileDownloadParams>();
    auto outputs = std::make_unique<CodecSetNode>();
    EXPECT_EQ(Qel_FileDownloadGetFileInfo(&source), 0);
    EXPECT_EQ(Qel_FileDownloadStart(77, chain.get(), params.get()), 0);
    // A cancel raises the stop flag at once, on the caller's thread: a start still under way
    // would then report 0. Each start is answered before its cancel is made.
    Settle();
    EXPECT_EQ(Qel_FileDownloadCancel(77), 0);
    EXPECT_EQ(Qel_FileTranscoderGetFileInfo(&source), 0);
    EXPECT_EQ(Qel_FileTranscoderStart(78, outputs.get(), chain.get(), params.get()), 0);
    Settle();
    EXPECT_EQ(Qel_FileTranscoderCancel(78), 0);
}

TEST_F(RoutineTest, RequestsAreAnsweredThroughTheirCallbacks) {
    RegisterCallbacks(true);
    TakeAnswers();
    const int32_t freeBefore = VOS_MemGetFreeSize();
    const size_t resetsBefore = Reader().Events().size();
    PostEveryRequest();
    Settle();
    const auto answers = TakeAnswers();
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0].kind, "load");
    EXPECT_EQ(answers[0].id, 1);
    // The fake reader has no Filter_Create: the probe finds the reader not ready.
    EXPECT_EQ(answers[0].result, QEL_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(answers[0].text, "http://host/a.mp3");
    EXPECT_EQ(answers[1].kind, "start");
    EXPECT_EQ(answers[1].id, 77);
    EXPECT_EQ(answers[1].result, QEL_RESOURCE_UNAVAILABLE);  // the code its only source failed with
    EXPECT_TRUE(answers[1].statusNull);
    // A stop of a job that does not exist reports 0.
    EXPECT_EQ(answers[2].kind, "stop");
    EXPECT_EQ(answers[2].id, 77);
    EXPECT_EQ(answers[2].result, QEL_OK);
    EXPECT_EQ(answers[3].kind, "trans load");
    EXPECT_EQ(answers[3].id, 1);
    // The transcoder's probe reads a URL through the same reader, and finds it not ready too.
    EXPECT_EQ(answers[3].result, QEL_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(answers[4].kind, "trans start");
    EXPECT_EQ(answers[4].id, 1);
    EXPECT_EQ(answers[4].result, QEL_FAILED);
    EXPECT_EQ(answers[5].kind, "trans stop");
    EXPECT_EQ(answers[5].result, QEL_OK);

    EXPECT_EQ(TraceLog::Get().Count("Load file failed(http://host/a.mp3)! Error code:254; "), 2u);
    EXPECT_EQ(TraceLog::Get().Count("User has clicked Stop button."), 1u);
    // Both cancels aborted the stream reader's connections.
    EXPECT_EQ(Reader().Events().size(), resetsBefore + 2);
    // The engine's copies of the chains and job blocks were given back.
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
}

TEST_F(RoutineTest, MissingCallbacksBecomeLogLinesAndNeverBlock) {
    RegisterCallbacks(false);
    PostEveryRequest();
    Settle();  // returns: nothing waits for a user
    EXPECT_EQ(TraceLog::Get().Count("The return pointer(FileDownloadLoadCallback) is NULL! \r\n"), 1u);
    // The start and stop answers, and the "loading" report of each of the job's two sources.
    EXPECT_EQ(TraceLog::Get().Count("Error!!! Can't load dll correctly! \r\n"), 4u);
    EXPECT_EQ(TraceLog::Get().Count("The return pointer(FileTransLoadCallback) is NULL! \r\n"), 1u);
    EXPECT_EQ(TraceLog::Get().Count("The return pointer(FileTransStartCallback) is NULL! \r\n"), 1u);
    EXPECT_EQ(TraceLog::Get().Count("The return pointer(FileTransStopCallback) is NULL! \r\n"), 1u);
}

// ---------------------------------------------------------------- job calls on the routine task

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    int innerPause = 0;
};

Gate& TheGate() {
    static Gate gate;
    return gate;
}

// Holds the routine task inside a load callback until the test releases it.
int HoldingLoadCallback(int, const void*) {
    Gate& g = TheGate();
    // Called on the routine task, a job call runs at once instead of waiting for itself.
    const int inner = Qel_FileDownloadPause(9, 1);
    std::unique_lock<std::mutex> lock(g.mutex);
    g.innerPause = inner;
    g.entered = true;
    g.cv.notify_all();
    g.cv.wait_for(lock, kPatience, [&] { return g.released; });
    return 0;
}

TEST_F(RoutineTest, PauseAndResetWaitForTheRoutineTask) {
    Gate& g = TheGate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.entered = g.released = false;
        g.innerPause = 0;
    }
    ASSERT_EQ(Qel_FileDownloadRegLoadCallBack(0, HoldingLoadCallback), 0);
    const SourceRecord source = Source("http://host/held.mp3");
    ASSERT_EQ(Qel_FileDownloadGetFileInfo(&source), 0);
    {
        std::unique_lock<std::mutex> lock(g.mutex);
        ASSERT_TRUE(g.cv.wait_for(lock, kPatience, [&] { return g.entered; }));
    }
    EXPECT_EQ(g.innerPause, -92);

    auto pause = std::async(std::launch::async, [] { return Qel_FileDownloadPause(9, 2); });
    auto reset = std::async(std::launch::async, [] { return Qel_FileDownloadReset(); });
    auto transPause = std::async(std::launch::async, [] { return Qel_FileTranscoderPause(9, 2); });
    // While the routine task is busy, none of them touches the job lists.
    EXPECT_EQ(pause.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(reset.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(transPause.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.released = true;
    }
    g.cv.notify_all();
    EXPECT_EQ(pause.get(), -92);
    EXPECT_EQ(reset.get(), 0);
    EXPECT_EQ(transPause.get(), -70);
    ASSERT_EQ(Qel_FileDownloadRegLoadCallBack(0, nullptr), 0);
}

// ---------------------------------------------------------------- end

// In a child process of its own: the engine ends once, lets go of the stream reader's plug-in
// callback before anything is unloaded, and leaves its cores ended.
void EndTheEngine() {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::_Exit(1);
    };
    if (Qel_EndCore() != 0) fail("Qel_EndCore");
    std::vector<std::string> events = Reader().Events();
    if (events.size() < 2 || events[events.size() - 2] != "reset" || events.back() != "vad(null)") fail("reader detached");
    auto* stale = static_cast<EncSession*>(const_cast<void*>(kStaleSession));
    if (QEL_SetEncSessionStatus(stale, 1) != QEL_FAILED) fail("encoder ended");
    if (QEL_SetDecSessionStatus(static_cast<DecSession*>(const_cast<void*>(kStaleSession)), 1) != QEL_FAILED)
        fail("decoder ended");
    if (Qel_EndCore() != 0) fail("second Qel_EndCore");
    // The message task still answers after the end.
    if (Qel_FileDownloadPause(9, 1) != -92) fail("routine task after the end");
    std::_Exit(0);
}

TEST_F(RoutineTest, EndStopsTheCoresOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndTheEngine(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
