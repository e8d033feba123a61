// The engine's and the stream reader's callbacks: records kept whole and posted to the main
// window, dropped without a window or once it closes, the same-item flag, the end of a job,
// the start-up report and the credential exchange between a reader thread and the GUI thread.
#include "EngineCallbacks.h"
#include "AppCommandLine.h"
#include "GlobalLists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/utsname.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "QelCoreApi.h"
#include "engine_test_port.h"
#include "gui_test_support.h"

namespace {

using gui_testing::FakePort;
using gui_testing::Posted;
using gui_testing::TraceSink;

// Calls the callbacks directly, as the engine and the reader would, and checks the messages a fake
// window port records, the copies the Kept functions hand back and the answers to credential
// requests. The callbacks work on process-wide state, so the fixture resets that state before and
// after a test. No port is installed by default: a test calls UsePort or builds an AnsweringGui
// first, and must do so again after ClearEngineCallbackState.
class EngineCallbacksTest : public gui_testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // This runs after the base SetUp and before a test installs its port, so reports, a
        // closing state or a log sink left by an earlier test cannot affect the result.
        ClearEngineCallbackState();
        g_QelApi = QelCoreApi{};
        g_CommandLineQuit = 0;
        g_HasCommandLineSources = 0;
        // A patience as long as the tests' own guard time keeps a slow machine from turning an
        // answered request into a withdrawn one. The pick-up test shortens it again for itself.
        SetCredentialPickupPatience(std::chrono::duration_cast<std::chrono::milliseconds>(gui_testing::kGuard));
        TraceSink::Clear();
    }
    void TearDown() override {
        // Fixture members are destroyed after TearDown, so the callback state is cleared while the
        // port it may point to still exists.
        ClearEngineCallbackState();
        SetCredentialPickupPatience(kCredentialPickupPatience);
        g_QelApi = QelCoreApi{};
        GuiTest::TearDown();
    }
    void UsePort(FakePort& port) { SetMainWindowPort(&port); }

    FakePort port;
};

// Bytes that differ at every offset, so a short or shifted copy shows.
std::vector<unsigned char> Pattern(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    // The cast keeps the value modulo 256. Seed 1 gives 1, 8, 15 and so on, and at i = 37 the sum
    // 260 becomes 4. As 7 and 256 share no factor, a value comes back only after 256 bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
    return bytes;
}

// One row for a callback that takes a record. The record is handled as plain bytes of the given
// size, so one loop can test callbacks with different record types.
struct ReportCase {
    const char* name;
    ReportCallBack callback;
    std::size_t size;
    void (*kept)(void*);  // copies the kept area out
    unsigned message;
    // The two status reports expect 1 here and the other reports 0. The end of a job posts the
    // same progress message with 0, so this value tells the two apart.
    std::intptr_t lParam;
    std::ptrdiff_t pointerAt;  // offset of a pointer the kept copy clears, -1 for none
};

// The Kept functions take different record types and so have different pointer types. Passing the
// function as a template argument gives each one a wrapper of type void(void*), which fits the
// table without calling a function through a wrongly cast pointer.
template <typename Record, void (*Fn)(Record*)>
void KeptAs(void* out) {
    Fn(static_cast<Record*>(out));
}

const std::vector<ReportCase>& ReportCases() {
    // The table is built on the first call and lives until the program ends, so the returned
    // reference stays valid. The two job start rows name the offset of Status, the pointer that is
    // cleared in the kept copy.
    static const std::vector<ReportCase> cases = {
        {"download load", FileDownloadLoadCallBack, sizeof(DownloadLoadResult),
         KeptAs<DownloadLoadResult, KeptDownloadLoadResult>, UM_LOAD_DOWNLOAD_FILE_RESULT, 0, -1},
        {"download start", FileDownloadStartCallBack, sizeof(JobStartResult), KeptAs<JobStartResult, KeptDownloadStartResult>,
         UM_START_FILEDOWNLOAD_RESULT, 0, offsetof(JobStartResult, Status)},
        {"download stop", FileDownloadStopCallBack, sizeof(JobStopResult), KeptAs<JobStopResult, KeptDownloadStopResult>,
         UM_STOP_FILEDOWNLOAD_RESULT, 0, -1},
        {"download status", FileDownloadStatusCallBack, sizeof(DownloadStatus), KeptAs<DownloadStatus, KeptDownloadStatus>,
         UM_PROGRESS_DOWNLOADING, 1, -1},
        {"download current info", FileDownloadCurrentInfoCallBack, sizeof(CodeInfo), KeptAs<CodeInfo, KeptDownloadCurrentInfo>,
         UM_DOWNLOAD_CURRENT_INFO, 0, -1},
        {"transcode load", FileTranscodeLoadCallBack, sizeof(TransLoadResult), KeptAs<TransLoadResult, KeptTransLoadResult>,
         UM_LOAD_FILE_RESULT, 0, -1},
        {"transcode start", FileTranscodeStartCallBack, sizeof(JobStartResult), KeptAs<JobStartResult, KeptTransStartResult>,
         UM_START_FILETRANS_RESULT, 0, offsetof(JobStartResult, Status)},
        {"transcode stop", FileTranscodeStopCallBack, sizeof(JobStopResult), KeptAs<JobStopResult, KeptTransStopResult>,
         UM_STOP_FILETRANS_RESULT, 0, -1},
        {"transcode status", FileTranscodeStatusCallBack, sizeof(TransStatus), KeptAs<TransStatus, KeptTransStatus>,
         UM_TRANSCODE_PROGRESS, 1, -1},
        {"transcode current info", FileTranscodeCurrentInfoCallBack, sizeof(CodeInfo), KeptAs<CodeInfo, KeptTransCurrentInfo>,
         UM_TRANSCODE_CURRENT_INFO, 0, -1},
        {"start-up report", QelCoreResultCallback, sizeof(CoreOutputRecord), KeptAs<CoreOutputRecord, KeptCoreOutput>,
         UM_CORE_OUTPUT_INFO, 0, -1},
    };
    return cases;
}

// An empty vector counts as zero. Callers fill the buffer with 0xEE before the Kept call, so a
// true result also proves that the call wrote every byte.
bool IsZero(const std::vector<unsigned char>& bytes) {
    for (unsigned char b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

TEST_F(EngineCallbacksTest, EveryReportIsKeptWholeAndPosted) {
    UsePort(port);
    unsigned seed = 1;
    for (const ReportCase& c : ReportCases()) {
        SCOPED_TRACE(c.name);
        port.Clear();
        // The seed grows with each row, so bytes left from the previous row's record cannot pass
        // for this one's.
        std::vector<unsigned char> record = Pattern(c.size, seed++);
        if (c.size == sizeof(CoreOutputRecord)) {
            // The start-up report's log function becomes the trace sink: a real one.
            QelLogFunction sink = TraceSink::Record;
            // The callback stores this function as the log sink, and a later trace would call it.
            // Pattern bytes would not be a callable address.
            std::memcpy(record.data() + offsetof(CoreOutputRecord, LogFunction), &sink, sizeof sink);
        }
        EXPECT_EQ(c.callback(5, record.data()), 0);

        // The 0xEE filling makes bytes that the Kept function leaves unwritten show up in the
        // comparison.
        std::vector<unsigned char> kept(c.size, 0xEE);
        c.kept(kept.data());
        if (c.pointerAt >= 0) {
            void* pointer;
            // The pointer is copied out bytewise because the buffer is an array of bytes, which
            // must not be read through a pointer of another type.
            std::memcpy(&pointer, kept.data() + c.pointerAt, sizeof pointer);
            EXPECT_EQ(pointer, nullptr) << "the kept copy must not point into the engine's stack";
            // Once the null is checked, the original pointer bytes are put back, so the comparison
            // below can cover the whole record without an exception for this field.
            std::memcpy(kept.data() + c.pointerAt, record.data() + c.pointerAt, sizeof pointer);
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both records.
        EXPECT_TRUE(kept == record);
        // A status differs from the zeroed area: another item (wParam 0).
        EXPECT_EQ(port.Messages(), (std::vector<Posted>{{c.message, 0, c.lParam}}));
    }
    EXPECT_TRUE(StartupReportArrived());
}

// A missing record is an error of the caller and gives -1, while a record dropped for want of a
// window gives 0. The start-up report must not count as arrived either.
TEST_F(EngineCallbacksTest, NullRecordAnswersMinusOneAndPostsNothing) {
    UsePort(port);
    for (const ReportCase& c : ReportCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.callback(5, nullptr), -1);
    }
    EXPECT_TRUE(port.Messages().empty());
    EXPECT_FALSE(StartupReportArrived());
}

TEST_F(EngineCallbacksTest, WithoutLiveWindowEveryCallbackDropsItsRecord) {
    struct Condition {
        const char* name;
        bool setPort;
        bool exists;
        bool closing;
    };
    // Each row breaks one condition for delivery and leaves the others as good as it can, so each
    // check is tested by itself. In the first row the port exists but is not installed.
    const Condition conditions[] = {
        {"no main window object", false, true, false},
        {"window gone", true, false, false},
        {"closing", true, true, true},
    };
    for (const Condition& cond : conditions) {
        SCOPED_TRACE(cond.name);
        // The state is cleared for each row because an installed port or a closing state would
        // otherwise carry over into the next one.
        ClearEngineCallbackState();
        port.Clear();
        port.SetExists(cond.exists);
        if (cond.setPort) UsePort(port);
        if (cond.closing) SetMainWindowClosing();
        // With quit set, the result callbacks below would have a close message to post as well, so
        // the empty message list covers that path too.
        g_CommandLineQuit = 1;
        for (const ReportCase& c : ReportCases()) {
            SCOPED_TRACE(c.name);
            std::vector<unsigned char> record = Pattern(c.size, 3);
            EXPECT_EQ(c.callback(5, record.data()), 0);
            std::vector<unsigned char> kept(c.size, 0xEE);
            c.kept(kept.data());
            // The areas were zeroed by the clearing above. Zeros here mean that the callback left
            // its area alone and did not merely skip the message.
            EXPECT_TRUE(IsZero(kept));
        }
        EXPECT_EQ(FileDownloadResultCallback(5, 0), 0);
        EXPECT_EQ(FileTranscodeResultCallback(5, 0), 0);
        char user[260] = {};
        char password[260] = {};
        EXPECT_EQ(GetAuthInfoCallback("files.example", user, password), 0);
        // The radio player's host is answered from the settings without a message when the window
        // is alive. Without a live window even this request gets 0.
        EXPECT_EQ(GetAuthInfoCallback(RadioPlayerHost().c_str(), user, password), 0);
        EXPECT_TRUE(port.Messages().empty());
        EXPECT_FALSE(StartupReportArrived());
        // The report's log function held pattern bytes here, so taking it over from a dropped
        // report would leave an address that cannot be called.
        EXPECT_EQ(g_LogSink.load(), nullptr);
    }
    port.SetExists(true);
}

// Conversion and download exclude each other in the kept areas. Each direction is tested by
// storing one kind, then the other, and reading the first back as zeros.
TEST_F(EngineCallbacksTest, LoadAndStatusOfOneKindClearTheOther) {
    UsePort(port);
    auto transLoad = Pattern(sizeof(TransLoadResult), 9);
    auto downloadLoad = Pattern(sizeof(DownloadLoadResult), 10);
    FileTranscodeLoadCallBack(1, transLoad.data());
    FileDownloadLoadCallBack(1, downloadLoad.data());
    std::vector<unsigned char> kept(sizeof(TransLoadResult), 0xEE);
    KeptTransLoadResult(reinterpret_cast<TransLoadResult*>(kept.data()));
    EXPECT_TRUE(IsZero(kept)) << "a download load result clears the conversion's";
    // The first conversion result was cleared by the download above, so it is delivered again.
    // This time it is the download's area that must become empty.
    FileTranscodeLoadCallBack(1, transLoad.data());
    kept.assign(sizeof(DownloadLoadResult), 0xEE);
    KeptDownloadLoadResult(reinterpret_cast<DownloadLoadResult*>(kept.data()));
    EXPECT_TRUE(IsZero(kept)) << "a conversion load result clears the download's";

    auto transStatus = Pattern(sizeof(TransStatus), 11);
    auto downloadStatus = Pattern(sizeof(DownloadStatus), 12);
    FileTranscodeStatusCallBack(5, transStatus.data());
    FileDownloadStatusCallBack(5, downloadStatus.data());
    kept.assign(sizeof(TransStatus), 0xEE);
    KeptTransStatus(reinterpret_cast<TransStatus*>(kept.data()));
    EXPECT_TRUE(IsZero(kept));
    FileTranscodeStatusCallBack(5, transStatus.data());
    kept.assign(sizeof(DownloadStatus), 0xEE);
    KeptDownloadStatus(reinterpret_cast<DownloadStatus*>(kept.data()));
    EXPECT_TRUE(IsZero(kept));
}

// The same-item flag for both status kinds.
template <typename Status>
void CheckSameItemFlags(ReportCallBack callback, unsigned message, FakePort& port) {
    struct Case {
        const char* name;
        std::string keptText;
        int keptStage;
        std::string newText;
        int newStage;
        std::uintptr_t same;
    };
    const std::string longText(8704, 'x');
    std::string longOther = longText;
    // The two long texts differ in their last character alone, so a comparison that stops early
    // would wrongly report the same item.
    longOther.back() = 'y';
    const std::vector<Case> cases = {
        {"same source and stage", "http://a/1.mp3", 0, "http://a/1.mp3", 0, 1},
        {"another source", "http://a/1.mp3", 0, "http://a/2.mp3", 0, 0},
        {"another stage", "http://a/1.mp3", 0, "http://a/1.mp3", 3, 0},
        {"longer source", "http://a/1.mp3", 2, "http://a/1.mp3x", 2, 0},
        {"longest source, same", longText, 2, longText, 2, 1},
        {"longest source, last character differs", longText, 2, longOther, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto kept = std::make_unique<Status>();
        auto next = std::make_unique<Status>();
        // The records are zeroed in full, so the bytes behind a copied text end it. For "longer
        // source" the first 14 characters agree, then a zero byte meets the 'x' and the flag must
        // be 0.
        std::memset(kept.get(), 0, sizeof(Status));
        std::memset(next.get(), 0, sizeof(Status));
        std::memcpy(kept->SourceText, c.keptText.data(), c.keptText.size());
        kept->Stage = c.keptStage;
        std::memcpy(next->SourceText, c.newText.data(), c.newText.size());
        next->Stage = c.newStage;
        callback(5, kept.get());
        // The message of the first report is discarded, as its flag depends on what the previous
        // case left in the kept area.
        port.Clear();
        callback(5, next.get());
        EXPECT_EQ(port.Messages(), (std::vector<Posted>{{message, c.same, 1}}));
    }
    // The first report of a run meets the zeroed area.
    ClearEngineCallbackState();
    // Clearing the callback state also calls for the port to be installed again, or the next
    // report would be dropped.
    SetMainWindowPort(&port);
    port.Clear();
    auto first = std::make_unique<Status>();
    std::memset(first.get(), 0, sizeof(Status));
    std::memcpy(first->SourceText, "http://a/1.mp3", 14);
    callback(5, first.get());
    EXPECT_EQ(port.Messages(), (std::vector<Posted>{{message, 0, 1}}));
}

TEST_F(EngineCallbacksTest, SameItemFlagComparesSourceTextAndStage) {
    UsePort(port);
    {
        SCOPED_TRACE("download");
        CheckSameItemFlags<DownloadStatus>(FileDownloadStatusCallBack, UM_PROGRESS_DOWNLOADING, port);
    }
    {
        SCOPED_TRACE("conversion");
        CheckSameItemFlags<TransStatus>(FileTranscodeStatusCallBack, UM_TRANSCODE_PROGRESS, port);
    }
}

// The result callback has no record of its own, so a status is sent first to give it the source
// counts. It then updates the kept status and decides which messages follow.
TEST_F(EngineCallbacksTest, ResultEndsTheJobAndMayShutDownOrClose) {
    struct Case {
        const char* name;
        int sourceCount, sourcesDone, code, quit;
        // The percentage in the kept status after the result: 100 for code 0 and 0 for the other
        // codes.
        int percent;
        bool shutdown, close;
        int exitStatus;  // of the program afterwards
    };
    // Shutdown is expected for code 0 when the source just finished was the last. With 3 sources,
    // 2 done before gives 2 + 1 = 3 and posts it, while 1 done gives 2 and does not. A count of 0
    // also counts as finished. The rows with quit set expect the close message whatever the code.
    const Case cases[] = {
        {"last source done", 3, 2, 0, 0, 100, true, false, 0},
        {"all sources done", 3, 3, 0, 0, 100, true, false, 0},
        {"sources remain", 3, 1, 0, 0, 100, false, false, 0},
        {"failed", 3, 2, 250, 0, 0, false, false, 0},
        {"no source count", 0, 0, 0, 0, 100, true, false, 0},
        {"quit after a failure", 3, 1, 250, 1, 0, false, true, 1},
        {"quit after the last source", 3, 2, 0, 1, 100, true, true, 0},
        // Every output existed and "-skip" was on: skipped by rule, no failure.
        {"quit after all were skipped", 1, 0, 163, 1, 0, false, true, 0},
    };
    struct Kind {
        const char* name;
        ReportCallBack status;
        ResultCallBack result;
        unsigned progress;
    };
    const Kind kinds[] = {
        {"download", FileDownloadStatusCallBack, FileDownloadResultCallback, UM_PROGRESS_DOWNLOADING},
        {"conversion", FileTranscodeStatusCallBack, FileTranscodeResultCallback, UM_TRANSCODE_PROGRESS},
    };
    UsePort(port);
    for (const Kind& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            g_CommandLineQuit = c.quit;
            // SetUp does not reset this flag, and a failure noted in one row could otherwise show
            // in the exit status of the next.
            g_CommandLineFailed = 0;
            int percent = -1;
            // The two kinds use different status types, so the branch picks the matching one by
            // its callback.
            if (kind.status == FileDownloadStatusCallBack) {
                auto st = std::make_unique<DownloadStatus>();
                std::memset(st.get(), 0, sizeof *st);
                st->SourceCount = static_cast<std::uint16_t>(c.sourceCount);
                st->SourcesDone = static_cast<std::uint16_t>(c.sourcesDone);
                // 50 is neither of the expected results, so a callback that leaves the percentage
                // alone fails in every row.
                st->Percent = 50;
                kind.status(5, st.get());
                port.Clear();
                EXPECT_EQ(kind.result(5, c.code), 0);
                // The kept status is read back into the same object, which replaces the 50 that
                // was sent.
                KeptDownloadStatus(st.get());
                percent = st->Percent;
            } else {
                auto st = std::make_unique<TransStatus>();
                std::memset(st.get(), 0, sizeof *st);
                st->SourceCount = static_cast<std::uint16_t>(c.sourceCount);
                st->SourcesDone = static_cast<std::uint16_t>(c.sourcesDone);
                st->Percent = 50;
                kind.status(5, st.get());
                port.Clear();
                EXPECT_EQ(kind.result(5, c.code), 0);
                KeptTransStatus(st.get());
                percent = st->Percent;
            }
            // The lParam of 0 marks the end of the job, where a status report carries 1. The
            // vectors are compared in order, so progress must come before shutdown and shutdown
            // before close.
            std::vector<Posted> expected = {{kind.progress, 1, 0}};
            if (c.shutdown) expected.push_back({UM_SHUTDOWN_PC, 0, 0});
            if (c.close) expected.push_back({UM_CLOSE_APP, 0, 0});
            EXPECT_EQ(port.Messages(), expected);
            EXPECT_EQ(percent, c.percent);
            EXPECT_EQ(UnattendedExitStatus(), c.exitStatus);
        }
    }
}

// The log parameters the start-up report hands to the engine.
CoreLogParams g_seenLogParams;
int g_logParamsCalls = 0;
// The API table takes a plain function pointer, which cannot carry captured variables, so the call
// is recorded in globals. The values are copied because the caller's structure may be gone after
// the call.
int RecordLogParams(const CoreLogParams* params) {
    std::memcpy(&g_seenLogParams, params, sizeof g_seenLogParams);
    ++g_logParamsCalls;
    return 0;
}

TEST_F(EngineCallbacksTest, StartupReportSetsLogParamsAndTheTraceSink) {
    // The three values differ from each other, so exchanged fields would show.
    g_GuiSettings.LogParams.Active = 1;
    g_GuiSettings.LogParams.Level = 5;
    g_GuiSettings.LogParams.Module = 2;
    // The callbacks work from the published settings, so publishing has to follow the edits.
    PublishThreadSettings(g_GuiSettings);
    g_QelApi.SetLogParams = RecordLogParams;
    g_logParamsCalls = 0;
    CoreOutputRecord report{};
    report.LogFunction = TraceSink::Record;

    // Closing: the engine still gets its log filter, the report is dropped.
    UsePort(port);
    SetMainWindowClosing();
    EXPECT_EQ(QelCoreResultCallback(0, &report), 0);
    EXPECT_EQ(g_logParamsCalls, 1);
    EXPECT_EQ(g_LogSink.load(), nullptr);
    EXPECT_TRUE(port.Messages().empty());

    // This lifts the closing state, so the same report is now accepted. The log parameters are set
    // a second time, which brings the count to 2.
    ClearEngineCallbackState();
    UsePort(port);
    EXPECT_EQ(QelCoreResultCallback(0, &report), 0);
    EXPECT_EQ(g_logParamsCalls, 2);
    // The unary plus yields an int, so a character-sized field would print as a number when the
    // check fails.
    EXPECT_EQ(+g_seenLogParams.Active, 1);
    EXPECT_EQ(g_seenLogParams.Level, 5);
    EXPECT_EQ(+g_seenLogParams.Module, 2);
    EXPECT_EQ(port.Messages(), (std::vector<Posted>{{UM_CORE_OUTPUT_INFO, 0, 0}}));
    EXPECT_EQ(g_LogSink.load(), TraceSink::Record);
    // This trace must arrive through the function that the report just delivered, which proves
    // that the sink is in use and not merely stored.
    UiTrace(-1, "Click 'Start'. ");
    EXPECT_TRUE(TraceSink::Holds("-1 UI Trace: Click 'Start'. "));
}

TEST_F(EngineCallbacksTest, StartupReportHandlerTracesThePlatformAndTellsAboutCommandLineSources) {
    g_LogSink = TraceSink::Record;
    struct utsname name {};
    ASSERT_EQ(uname(&name), 0);
    const std::string platform = std::string("-1 UI Trace: Platform: ") + name.sysname + " " + name.release;
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        TraceSink::Clear();
        g_HasCommandLineSources = flag;
        EXPECT_EQ(CoreOutputInfo().addCommandLineSources, flag == 1);
        const std::vector<std::string> lines = TraceSink::Take();
        ASSERT_EQ(lines.size(), 3u);
        // Searching backwards from position 0 finds the text only at the start of the line. The
        // rest holds a source line number, which changes with edits, so it is left out of the
        // check.
        EXPECT_EQ(lines[0].rfind("4 UI Trace: Key: CoreOutputInfo enter . EngineCallbacks.cpp(", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("4 UI Trace: Key: DetectSystemInfo enter . EngineCallbacks.cpp(", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], platform);
    }
}

// ---- credentials ----

constexpr const char* kSecret = "Pa55-w0rd-never-traced";

// Captures the traces of every credential test and looks for the password in them at the end, so a
// new test in this fixture gets that check by using kSecret.
class CredentialTest : public EngineCallbacksTest {
protected:
    void SetUp() override {
        EngineCallbacksTest::SetUp();
        // The sink is set after the base SetUp, which resets the callback state.
        g_LogSink = TraceSink::Record;
    }
    void TearDown() override {
        // The lines are taken before the base TearDown, while they still hold what the test
        // traced.
        for (const std::string& line : TraceSink::Take()) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        EngineCallbacksTest::TearDown();
    }
};

// A GUI thread whose UM_GET_AUTH_INFO handler asks with `asker`.
struct AnsweringGui {
    // The handler runs on the port's own thread and reaches this object through the captured
    // pointer. The object must therefore stay in place while its port is in use.
    explicit AnsweringGui(CredentialAsker asker)
        : ask(std::move(asker)), port([this](const Posted& p) {
              if (p.message == UM_GET_AUTH_INFO) handled.push_back(HandleCredentialRequest(ask));
          }) {
        SetMainWindowPort(&port);
    }
    // The port is taken out of the callbacks before the members are destroyed, so no later request
    // can be posted to it.
    ~AnsweringGui() { SetMainWindowPort(nullptr); }
    CredentialAsker ask;
    std::vector<bool> handled;  // GUI thread only, read after WaitIdle
    // Declared last, so it is built after ask and handled and destroyed before them. Its handler
    // uses both.
    FakePort port;
};

struct Answer {
    int result;
    std::string user, password;
};

// Makes one request on the calling thread and blocks until it is answered or given up. The buffers
// start full of '#' without a terminator, so a text that was not properly ended keeps its '#'
// characters, and strnlen keeps the reading inside the 260 bytes.
Answer AskFor(const char* host) {
    char user[260];
    char password[260];
    std::memset(user, '#', sizeof user);
    std::memset(password, '#', sizeof password);
    Answer a;
    a.result = GetAuthInfoCallback(host, user, password);
    a.user.assign(user, strnlen(user, sizeof user));
    a.password.assign(password, strnlen(password, sizeof password));
    return a;
}

// A missing argument gives -1, which differs from the 0 of a request that nobody answered, and it
// must not reach the GUI thread.
TEST_F(CredentialTest, NullArgumentsAnswerMinusOne) {
    UsePort(port);
    char user[260];
    char password[260];
    EXPECT_EQ(GetAuthInfoCallback(nullptr, user, password), -1);
    EXPECT_EQ(GetAuthInfoCallback("files.example", nullptr, password), -1);
    EXPECT_EQ(GetAuthInfoCallback("files.example", user, nullptr), -1);
    EXPECT_TRUE(port.Messages().empty());
}

TEST_F(CredentialTest, RadioPlayerHostIsAnsweredFromTheSettingsWithoutAsking) {
    UsePort(port);
    SetRadioAccount("radio-listener", kSecret);
    std::string host = RadioPlayerHost();
    // With an empty host name the upper-case check below would prove nothing.
    ASSERT_FALSE(host.empty());
    // The host is sent in upper case to show that its case does not matter. The inner cast is
    // needed because toupper is undefined for negative character values.
    for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Answer a = AskFor(host.c_str());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.user, "radio-listener");
    EXPECT_EQ(a.password, kSecret);
    EXPECT_TRUE(port.Messages().empty());

    // Full fields without a terminator arrive cut to 259 characters.
    std::memset(g_GuiSettings.XMLogin, 'u', sizeof g_GuiSettings.XMLogin);
    std::memset(g_GuiSettings.XMPassword, 'p', sizeof g_GuiSettings.XMPassword);
    // The fields were written directly and not through SetRadioAccount, so they have to be
    // published by hand.
    PublishThreadSettings(g_GuiSettings);
    a = AskFor(RadioPlayerHost().c_str());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.user, std::string(259, 'u'));
    EXPECT_EQ(a.password, std::string(259, 'p'));
}

// The stream reader asks on its own thread while the GUI thread changes the account: every
// answer is one account as it was set, never the login of one and the password of another, nor
// a half-written text.
TEST_F(CredentialTest, RadioAccountChangedOnTheGuiThreadIsReadWhole) {
    UsePort(port);
    // One account has a long login and a short password, the other the reverse. A mixed or
    // half-written answer therefore matches neither pair.
    const std::string loginA(200, 'a'), loginB = "b";
    const std::string secretA = kSecret, secretB(250, 'B');
    // The first account is set before the thread starts, so even the first answer must be one of
    // the two.
    SetRadioAccount(loginA.c_str(), secretA.c_str());
    std::atomic<bool> done{false};
    std::thread gui([&] {
        for (int i = 0; i < 20000; ++i) {
            if (i % 2 == 0) SetRadioAccount(loginB.c_str(), secretB.c_str());
            else SetRadioAccount(loginA.c_str(), secretA.c_str());
        }
        done = true;
    });
    int mixed = 0, asked = 0;
    // The loop asks for as long as the account is changing, and at least 1000 times even if the
    // other thread finishes early.
    while (!done.load() || asked < 1000) {
        const Answer a = AskFor(RadioPlayerHost().c_str());
        ++asked;
        const bool whole = (a.user == loginA && a.password == secretA) || (a.user == loginB && a.password == secretB);
        // Mismatches are counted and checked after the join. Leaving the test here would destroy a
        // running thread object, which ends the program.
        if (a.result != 1 || !whole) ++mixed;
    }
    gui.join();
    EXPECT_EQ(mixed, 0) << "of " << asked;
}

TEST_F(CredentialTest, OtherHostIsAskedOnTheGuiThread) {
    struct Case {
        const char* name;
        bool ok;
        int result;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"OK", true, 1, "listener", kSecret},
        {"Cancel", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        std::thread::id askedOn;
        // The asker fills in both texts even for Cancel, so that case proves that the return value
        // decides and that refused texts do not reach the reader. The captured variables are
        // declared before gui and so outlive its handler.
        AnsweringGui gui([&](const std::string& host, std::string* user, std::string* password) {
            asked.push_back(host);
            askedOn = std::this_thread::get_id();
            *user = "listener";
            *password = kSecret;
            return c.ok;
        });
        Answer a = AskFor("files.example");
        EXPECT_EQ(a.result, c.result);
        if (c.ok) {
            EXPECT_EQ(a.user, c.user);
            EXPECT_EQ(a.password, c.password);
        } else {
            // A refused request may leave the '#' filling in place, so the check is that the typed
            // texts are absent and not that the buffers are empty.
            EXPECT_EQ(a.user.find("listener"), std::string::npos);
            EXPECT_EQ(a.password.find(kSecret), std::string::npos);
        }
        // The answer can reach this thread before the handler has returned. Waiting for the port
        // makes it sound to read what the asker recorded.
        ASSERT_TRUE(gui.port.WaitIdle());
        EXPECT_EQ(asked, std::vector<std::string>{"files.example"});
        EXPECT_NE(askedOn, std::this_thread::get_id());
        EXPECT_EQ(gui.port.Messages(), (std::vector<Posted>{{UM_GET_AUTH_INFO, 0, 0}}));
    }
}

// The limit holds in both directions: a host of 300 characters reaches the asker as 259, and texts
// of 400 come back as 259. With the terminator that fills a buffer of 260.
TEST_F(CredentialTest, LongTextsAreCutTo259Characters) {
    std::string askedHost;
    AnsweringGui gui([&](const std::string& host, std::string* user, std::string* password) {
        askedHost = host;
        *user = std::string(400, 'u');
        *password = std::string(400, 'p');
        return true;
    });
    const std::string host(300, 'h');
    Answer a = AskFor(host.c_str());
    ASSERT_TRUE(gui.port.WaitIdle());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(askedHost, std::string(259, 'h'));
    EXPECT_EQ(a.user, std::string(259, 'u'));
    EXPECT_EQ(a.password, std::string(259, 'p'));
}

TEST_F(CredentialTest, RequestTheGuiDoesNotPickUpIsWithdrawn) {
    // The GUI thread is busy (its port queues and never handles): the reader's thread gets
    // "not answered" after the pick-up patience, and the late message asks nobody.
    UsePort(port);
    // This replaces the long patience from SetUp, so the test waits a fifth of a second.
    SetCredentialPickupPatience(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AskFor("files.example").result, 0);
    // The lower bound shows that the request really waited. There is no upper bound, as a busy
    // machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(port.Messages(), (std::vector<Posted>{{UM_GET_AUTH_INFO, 0, 0}}));
    bool asked = false;
    // Handling the message by hand plays the part of a GUI thread that gets to it too late.
    EXPECT_FALSE(HandleCredentialRequest([&](const std::string&, std::string*, std::string*) {
        asked = true;
        return true;
    }));
    EXPECT_FALSE(asked);
}

// The user's dialog stays open until the test lets it close.
struct OpenDialog {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool release = false;
    bool Ask(std::string* user, std::string* password) {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        // This wait has no time limit, so a test that opens the dialog must call Close. If Close
        // came first, release is already set and the wait ends at once.
        changed.wait(lock, [&] { return release; });
        *user = "late";
        *password = kSecret;
        return true;
    }
    bool WaitOpen() {
        std::unique_lock lock(mutex);
        // The wait is limited, so a request that never reaches the GUI thread makes the test fail
        // and not hang.
        return changed.wait_for(lock, gui_testing::kGuard, [&] { return open; });
    }
    void Close() {
        std::lock_guard lock(mutex);
        release = true;
        // Ask and WaitOpen share one condition variable, so all waiters are woken and each checks
        // its own flag.
        changed.notify_all();
    }
};

TEST_F(CredentialTest, OpenRequestEndsUnansweredOnResetOrClosing) {
    struct Case {
        const char* name;
        void (*end)();
    };
    const Case cases[] = {
        {"stream reader reset", WithdrawCredentialRequests},
        {"main window closing", SetMainWindowClosing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEngineCallbackState();
        // The dialog is declared before gui, so it still exists while the port's handler may be
        // using it.
        OpenDialog dialog;
        AnsweringGui gui([&](const std::string&, std::string* user, std::string* password) {
            return dialog.Ask(user, password);
        });
        Answer answer;
        // AskFor blocks until the request ends, so it needs a thread of its own while this one
        // waits for the dialog and then ends the request.
        std::thread reader([&] { answer = AskFor("files.example"); });
        ASSERT_TRUE(dialog.WaitOpen());
        c.end();
        // The join comes before the dialog is closed. It can return only if ending the request
        // freed the reader while the user's dialog was still open.
        reader.join();
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.password.find(kSecret), std::string::npos);
        dialog.Close();  // the user's late OK counts for nothing
        ASSERT_TRUE(gui.port.WaitIdle());
    }
    // After a reset the exchange serves the next request.
    ClearEngineCallbackState();
    AnsweringGui gui([&](const std::string&, std::string* user, std::string* password) {
        *user = "next";
        *password = kSecret;
        return true;
    });
    EXPECT_EQ(AskFor("files.example").result, 1);
}

TEST_F(CredentialTest, RequestsOfTwoReaderThreadsAreAskedOneAfterTheOther) {
    OpenDialog first;
    std::mutex mutex;
    std::vector<std::string> asked;
    AnsweringGui gui([&](const std::string& host, std::string* user, std::string* password) {
        {
            std::lock_guard lock(mutex);
            // The list is filled on the GUI thread and read by the test at the end without waiting
            // for the port, so both sides take the lock.
            asked.push_back(host);
        }
        // The first host alone waits in the dialog. The texts Ask sets are replaced below, so the
        // user name tells which request an answer belongs to.
        if (host == "a.example") first.Ask(user, password);
        *user = "user-of-" + host;
        *password = kSecret;
        return true;
    });
    Answer a;
    Answer b;
    std::thread readerA([&] { a = AskFor("a.example"); });
    ASSERT_TRUE(first.WaitOpen());
    // The second reader starts when the first request is already open, which fixes the expected
    // order. Whether it asks before or after the dialog closes, "b.example" has to come second.
    std::thread readerB([&] { b = AskFor("b.example"); });
    first.Close();
    readerA.join();
    readerB.join();
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.user, "user-of-a.example");
    EXPECT_EQ(b.result, 1);
    // Each reader must get the answer to its own host, so an answer handed to the wrong thread
    // would show here.
    EXPECT_EQ(b.user, "user-of-b.example");
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"a.example", "b.example"}));
}

}  // namespace
