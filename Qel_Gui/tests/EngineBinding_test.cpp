// The engine binding: the real engine and stream reader loaded by name from this test's own
// program folder (symbolic links to the built libraries), stand-in engines in its sub-folders
// ("nostart": no Qel_StartCore; "noreg": no stop-callback registration, a start code the test
// chooses) and an empty folder. The engine starts once per process; each case of this program
// runs in its own process.
#include "EngineBinding.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineCallbacks.h"
#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "GuiSettings.h"
#include "engine_test_port.h"
#include "gui_test_support.h"
#include "loader.h"
#include "test_support.h"

namespace {

using gui_testing::FakePort;
using gui_testing::Posted;

const std::string kSite = kProductWebSite;

// Builds the closing part shared by the failure messages these tests compare. The comparison is
// character by character, so the leading space and the CR LF count as much as the words.
std::string Reinstall() { return " \r\n Please download the the product from " + kSite + " and reinstall it"; }

// The callback state, the window port and the bound tables are process-wide, not members of the
// binding. The fixture therefore clears the callback state on both sides of a test and gives the
// callbacks a port to post to.
class EngineBindingTest : public gui_testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ClearEngineCallbackState();
        // Only a pointer is handed over. A test that installs its own local FakePort has to put
        // this one back before the local object goes out of scope.
        SetMainWindowPort(&port);
    }
    void TearDown() override {
        ClearEngineCallbackState();
        GuiTest::TearDown();
    }
    // Drops the captions and keeps the texts in the order they were shown, so a test can compare
    // the whole list and also notice a message too many.
    std::vector<std::string> Shown() const {
        std::vector<std::string> texts;
        for (const auto& [caption, text] : messages.shown) texts.push_back(text);
        return texts;
    }
    // With no argument this is the program folder itself, where the real libraries are linked;
    // Folder("noreg") gives the program folder plus "/noreg".
    static std::string Folder(const char* sub = nullptr) {
        return sub ? loader::ProgramFolder() + "/" + sub : loader::ProgramFolder();
    }

    FakePort port;
};

// Looks at raw bytes instead of named fields, so one pointer left behind in any slot makes the
// result false, including slots no test mentions. Padding would count too, so the table must have
// been zeroed as a whole.
bool TableIsEmpty(const void* table, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(table);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// The steering functions of a stand-in engine, bound from the loaded library.
struct FakeEngine {
    // The tests rely on this load and the binding's load from the same folder reaching one library
    // instance: a start code set through this object decides how the binding's start ends, and the
    // calls made by the binding can be read back here.
    explicit FakeEngine(const std::string& folder) {
        std::string reason;
        module = loader::LoadFrom(folder, kEngineLibrary, &reason);
        // EXPECT is used because GoogleTest's fatal assertions cannot be used in a constructor.
        // The loader's reason is printed with the failure.
        EXPECT_NE(module, nullptr) << reason;
        setStartCode = loader::Bind<void (*)(int)>(module, "FakeEngine_SetStartCode");
        starts = loader::Bind<int (*)(int*, uint32_t*, char*, size_t, CoreStartRecord*)>(module, "FakeEngine_Starts");
        registrations = loader::Bind<void (*)(char*, size_t, void**)>(module, "FakeEngine_Registrations");
        logParams = loader::Bind<int (*)(CoreLogParams*)>(module, "FakeEngine_LogParams");
        endCalls = loader::Bind<int (*)()>(module, "FakeEngine_EndCalls");
        logLines = loader::Bind<void (*)(char*, size_t)>(module, "FakeEngine_LogLines");
    }
    // Returns the names of the registered callbacks, separated by commas, and fills the caller's
    // array with their pointers. The callers pass eight slots. A slot belongs to a kind of
    // callback, not to a position in the text: "Status" is third in the text but sits in slot 3,
    // the fourth.
    std::string Registered(void** callbacks) {
        char text[256];
        registrations(text, sizeof text, callbacks);
        return text;
    }
    // Building the string from the buffer's start cuts it at the first null character, so the
    // unused rest of the 65536 bytes is not returned.
    std::string LogLines() {
        std::vector<char> text(65536);
        logLines(text.data(), text.size());
        return text.data();
    }
    void* module = nullptr;
    void (*setStartCode)(int) = nullptr;
    int (*starts)(int*, uint32_t*, char*, size_t, CoreStartRecord*) = nullptr;
    void (*registrations)(char*, size_t, void**) = nullptr;
    int (*logParams)(CoreLogParams*) = nullptr;
    int (*endCalls)() = nullptr;
    void (*logLines)(char*, size_t) = nullptr;
};

// ---- the real libraries ----

TEST_F(EngineBindingTest, RealEngineStartsReportsAndLogsTheGuiTraces) {
    const std::string log = Folder() + "/Corvasso.log";
    // Removes the log of an earlier run, so the lines searched for at the end can only come from
    // this one. A missing file is no error for remove.
    std::filesystem::remove(log);
    // The settings have to be in place before BuildStartRecord, which copies values from them:
    // both 1s are read back from the record below.
    g_GuiSettings.AllotMethod = 1;
    g_GuiSettings.Mp3DecoderIndx = 1;
    g_GuiSettings.LogParams.Active = 1;
    g_GuiSettings.LogParams.Level = 5;
    g_GuiSettings.LogParams.Module = 0;

    EngineBinding binding;
    // The reader is loaded before the record is built, because the record carries a copy of the
    // reader's table for the engine.
    binding.LoadMPlayMod();
    // The unary plus turns the field into a plain value. The assertion macros take their arguments
    // by reference, and this way they refer to a temporary and not to a field inside the record.
    ASSERT_NE(+g_StreamReaderApi.Module, nullptr);
    EXPECT_NE(+g_StreamReaderApi.PlaylistCreate, nullptr);
    EXPECT_NE(+g_StreamReaderApi.PlaylistDestroy, nullptr);
    EXPECT_NE(+g_StreamReaderApi.PlaylistFindNextItem, nullptr);
    EXPECT_NE(+g_StreamReaderApi.PlaylistRegTrace, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterCreate, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterRead, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterDelete, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterReset, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterRegGetAuthInfo, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterRegGetVADInfo, nullptr);

    binding.BuildStartRecord();
    const CoreStartRecord& record = binding.StartRecord();
    EXPECT_EQ(std::string(record.LogFilePath), log);
    // Copies the table out of the record, so the checks below work on a separate object.
    const StreamReaderApi reader = record.StreamReader;
    EXPECT_EQ(+reader.Module, +g_StreamReaderApi.Module);
    EXPECT_EQ(+reader.PlaylistCreate, +g_StreamReaderApi.PlaylistCreate);
    EXPECT_EQ(+reader.FilterCreate, +g_StreamReaderApi.FilterCreate);
    EXPECT_EQ(+reader.FilterRead, +g_StreamReaderApi.FilterRead);
    EXPECT_EQ(+reader.FilterRegGetAuthInfo, nullptr) << "the engine never registers the GUI's credential callback";
    EXPECT_NE(+reader.FilterReset, nullptr);
    EXPECT_EQ(+record.AllotMethod, 1);
    EXPECT_EQ(+record.Mp3DecoderIndx, 1);

    // LoadQelCore returns 1 on success and 0 on failure. Everything after this needs a running
    // engine, so a failure ends the test here.
    ASSERT_EQ(binding.LoadQelCore(), 1);
    EXPECT_TRUE(Shown().empty());
    EXPECT_NE(binding.EngineModule(), nullptr);
    // The entry points have different signatures, so they are cast to one pointer type to be
    // checked in a loop. The slot number printed on failure is the index in this array, not a
    // position in g_QelApi.
    const void* bound[] = {
        reinterpret_cast<void*>(g_QelApi.StartCore),
        reinterpret_cast<void*>(g_QelApi.EndCore),
        reinterpret_cast<void*>(g_QelApi.AdjustOutputVolume),
        reinterpret_cast<void*>(g_QelApi.AdjustInputVolume),
        reinterpret_cast<void*>(g_QelApi.GetLastErrInfo),
        reinterpret_cast<void*>(g_QelApi.RegLogTraceCallBack),
        reinterpret_cast<void*>(g_QelApi.SetLogParams),
        reinterpret_cast<void*>(g_QelApi.CoreReadStatus),
        reinterpret_cast<void*>(g_QelApi.CoreReadAblity),
        reinterpret_cast<void*>(g_QelApi.RAND32),
        reinterpret_cast<void*>(g_QelApi.FileDownloadGetFileInfo),
        reinterpret_cast<void*>(g_QelApi.FileDownloadStart),
        reinterpret_cast<void*>(g_QelApi.FileDownloadCancel),
        reinterpret_cast<void*>(g_QelApi.FileDownloadPause),
        reinterpret_cast<void*>(g_QelApi.FileDownloadReset),
        reinterpret_cast<void*>(g_QelApi.FileDownloadRegStatusCallBack),
        reinterpret_cast<void*>(g_QelApi.FileDownloadRegResultCallback),
        reinterpret_cast<void*>(g_QelApi.FileDownloadRegLoadCallBack),
        reinterpret_cast<void*>(g_QelApi.FileDownloadRegStartCallBack),
        reinterpret_cast<void*>(g_QelApi.FileDownloadRegStopCallBack),
        reinterpret_cast<void*>(g_QelApi.FileDownloadRegCurrentInfoCallBack),
    };
    for (std::size_t i = 0; i < std::size(bound); ++i) EXPECT_NE(bound[i], nullptr) << "slot " << i;
    // This slot stays null even after a complete load, which is why it is missing from the array
    // above.
    EXPECT_EQ(g_QelApi.Reserved10, nullptr);

    // The start-up report comes from the engine's routine task.
    ASSERT_TRUE(port.WaitFor(UM_CORE_OUTPUT_INFO));
    EXPECT_EQ(port.Messages(), (std::vector<Posted>{{UM_CORE_OUTPUT_INFO, 0, 0}}));
    EXPECT_TRUE(StartupReportArrived());
    // UiTrace needs the sink to reach the engine's log, so the test stops if the report did not
    // set it.
    ASSERT_NE(g_LogSink.load(), nullptr);
    CoreOutputRecord report;
    KeptCoreOutput(&report);
    // The sink is the log function that arrived in the engine's report, not one looked up by name.
    EXPECT_EQ(+report.LogFunction, g_LogSink.load());

    UiTrace(-1, "Click 'Start'. ");
    // A job id from the engine: the binding's table calls into the real library.
    EXPECT_NE(g_QelApi.RAND32(), 0u);

    // The engine is ended before its log is read, so lines it writes up to its end are in the
    // text.
    binding.EndCore();
    const std::string text = corvasso::testing::TempFolder::Read(log);
    EXPECT_NE(text.find("Corvasso Version 3.0.0.9 2008.11.20 is starting..."), std::string::npos) << text;
    EXPECT_NE(text.find("UI Trace: Click 'Start'. "), std::string::npos) << text;
}

// The reader asks for credentials on its own thread; the GUI thread answers.
struct AuthSite {
    // The folder is declared before the peer, and members are destroyed in reverse order, so the
    // peer is gone before the files it serves are removed.
    corvasso::testing::TempFolder dir;
    std::string data = qxftest::PatternBytes(200000, 5);
    std::unique_ptr<qxftest::Peer> peer;
    AuthSite() {
        // The file is written before the peer starts. Its content is kept in data, so a test can
        // compare what was received byte for byte.
        dir.Write("www/song.mp3", data);
        peer = std::make_unique<qxftest::Peer>(
            "nginx-peer", dir.Path(),
            std::vector<std::string>{"NGINX_AUTH_USER=listener", "NGINX_AUTH_PASSWORD=Pa55-w0rd"});
    }
};

// One connection as the engine opens it, read to its end.
struct Opened {
    void* handle = nullptr;
    // Starts at -1, so a 0 seen after the open was really written by FilterCreate.
    int out = -1;
    std::string bytes;
};

// Must not run on the thread that answers credential requests: FilterCreate can block until the
// user's answer arrives, and that answer would then never come.
Opened OpenAndRead(const std::string& url) {
    Opened o;
    auto record = std::make_unique<StreamOpenRecord>();
    std::memset(record.get(), 0, sizeof *record);
    o.handle = g_StreamReaderApi.FilterCreate(url.c_str(), record.get(), &o.out);
    // A refused open leaves nothing to read or delete; the reason is in out.
    if (o.handle == nullptr) return o;
    std::vector<uint8_t> buffer(STREAM_READER_MAX_READ);
    // Limits the whole read, so a stream that reports neither its end nor an error fails the
    // comparison later instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + gui_testing::kGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        int n = g_StreamReaderApi.FilterRead(o.handle, record.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (n > 0) o.bytes.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n));
        // The flags are checked after the bytes were appended, so data delivered together with the
        // end mark is kept. A read of 0 bytes with neither flag set only means that nothing is
        // ready yet.
        if (QXF_FIELD(*record, int32_t, EndOfStream) != 0 || QXF_FIELD(*record, int32_t, ReadError) != 0) break;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // poll, as the engine does
    }
    g_StreamReaderApi.FilterDelete(&o.handle);
    return o;
}

TEST_F(EngineBindingTest, StreamReaderAsksTheGuiThreadForCredentials) {
    AuthSite site;
    ASSERT_TRUE(site.peer->ok());
    EngineBinding binding;
    binding.LoadMPlayMod();
    ASSERT_NE(+g_StreamReaderApi.FilterCreate, nullptr);

    // The fields ok and password are what the simulated dialog gives back; served says whether the
    // file is expected to arrive.
    struct Case {
        const char* name;
        bool ok;
        const char* password;
        bool served;
    };
    const Case cases[] = {
        {"right answer", true, "Pa55-w0rd", true},
        {"wrong answer", true, "wrong", false},
        {"cancelled", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // Plays the GUI thread: it reacts to the posted request by running the same handler the
        // window would, with a lambda in place of the dialog. Other messages are ignored.
        FakePort gui([&](const Posted& p) {
            if (p.message != UM_GET_AUTH_INFO) return;
            HandleCredentialRequest([&](const std::string& host, std::string* user, std::string* password) {
                // Recording each host shows how often the user was asked. The check below allows
                // exactly one request per case, so a wrong password must not bring up a second
                // one.
                asked.push_back(host);
                *user = "listener";
                *password = c.password;
                return c.ok;
            });
        });
        // Installed before the open, because the request is posted while FilterCreate is still
        // running.
        SetMainWindowPort(&gui);
        Opened o = OpenAndRead(site.peer->url("/auth/song.mp3"));
        // The handler writes to asked and lives in gui, so it must have finished before asked is
        // compared and gui is destroyed.
        ASSERT_TRUE(gui.WaitIdle());
        SetMainWindowPort(&port);
        EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1"});
        if (c.served) {
            EXPECT_EQ(o.out, 0);
            EXPECT_TRUE(o.bytes == site.data);
        } else {
            // A wrong password and a cancelled dialog end with the same code.
            EXPECT_EQ(o.out, STREAM_READER_ERR_AUTH);
        }
        // Without this, the later cases could be opened with the first case's good answer and
        // nobody would be asked.
        g_StreamReaderApi.FilterReset();  // forgets the answer kept for the host
    }
}

TEST_F(EngineBindingTest, EnginesResetEndsAConnectionWaitingForTheUser) {
    // The engine resets the reader (Qel_FileDownloadReset, Qel_FileDownloadCancel) before it
    // waits for its routine task, which may be inside Filter_Create waiting for the user's
    // answer: the reset through the start record must end that wait.
    AuthSite site;
    ASSERT_TRUE(site.peer->ok());
    EngineBinding binding;
    binding.LoadMPlayMod();
    binding.BuildStartRecord();
    // The reset is called through the record's copy of the table, which is the one the engine
    // receives, and not through the GUI's own table.
    const StreamReaderApi engineReader = binding.StartRecord().StreamReader;
    ASSERT_NE(+engineReader.FilterReset, nullptr);

    // The mutex guards the three flags, and the one condition variable announces each change of
    // them. Three threads take part: the one in the dialog, the one opening the connection and the
    // test itself.
    std::mutex mutex;
    std::condition_variable changed;
    bool dialogOpen = false;
    bool dialogClosed = false;
    bool created = false;
    FakePort gui([&](const Posted& p) {
        if (p.message != UM_GET_AUTH_INFO) return;
        HandleCredentialRequest([&](const std::string&, std::string* user, std::string* password) {
            std::unique_lock lock(mutex);
            dialogOpen = true;
            changed.notify_all();
            // Keeps the dialog open until the test closes it. The wait releases the mutex, so the
            // other threads can still set and read the flags.
            changed.wait(lock, [&] { return dialogClosed; });
            *user = "listener";
            *password = "Pa55-w0rd";
            return true;
        });
    });
    SetMainWindowPort(&gui);
    Opened o;
    // Stands for the engine's routine task. It writes o without the lock, so o may be read only
    // after the join.
    std::thread routine([&] {
        o = OpenAndRead(site.peer->url("/auth/song.mp3"));
        std::lock_guard lock(mutex);
        created = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The reset proves something only if the open is already waiting for the user, so the test
        // first waits until the dialog is up.
        ASSERT_TRUE(changed.wait_for(lock, gui_testing::kGuard, [&] { return dialogOpen; }));
    }
    engineReader.FilterReset();
    bool ended;
    {
        std::unique_lock lock(mutex);
        // The result is taken while the dialog is still open, so true means that the reset, and
        // not an answer, ended the open.
        ended = changed.wait_for(lock, gui_testing::kGuard, [&] { return created; });
        // Set whatever the result was: the handler waits for this flag with no time limit, and
        // WaitIdle below needs the handler to return.
        dialogClosed = true;  // the user answers late, or the test ends a hanging wait
        changed.notify_all();
    }
    routine.join();
    ASSERT_TRUE(gui.WaitIdle());
    SetMainWindowPort(&port);
    EXPECT_TRUE(ended) << "Filter_Create still waited for the user after the reset";
    EXPECT_EQ(o.handle, nullptr);
    EXPECT_NE(o.out, 0);
}

// ---- missing libraries and entry points ----

TEST_F(EngineBindingTest, WithoutLibrariesTheStartFailsWithItsMessages) {
    corvasso::testing::TempFolder empty;
    EngineBinding binding(empty.Path());
    binding.LoadMPlayMod();
    // A failed load leaves no half-filled table, and the record built from it carries an empty one
    // as well.
    EXPECT_TRUE(TableIsEmpty(&g_StreamReaderApi, sizeof g_StreamReaderApi));
    binding.BuildStartRecord();
    const StreamReaderApi reader = binding.StartRecord().StreamReader;
    EXPECT_TRUE(TableIsEmpty(&reader, sizeof reader));
    EXPECT_EQ(binding.LoadQelCore(), 0);
    EXPECT_EQ(binding.EngineModule(), nullptr);
    EXPECT_TRUE(TableIsEmpty(&g_QelApi, sizeof g_QelApi));
    binding.EndCore();  // nothing to end

    const std::vector<std::string> shown = Shown();
    // One message from each load, the reader's first. The failed reader does not keep the engine's
    // load from being tried.
    ASSERT_EQ(shown.size(), 2u);
    const std::string readerStart = "Failure in loading the dynamic link library(libQxfilter03.so)! Error code: ";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The middle of the text is the loader's own wording, so only the start, the library's name
    // and the end are compared.
    EXPECT_EQ(shown[0].rfind(readerStart, 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("libQxfilter03.so not found"), std::string::npos) << shown[0];
    // The substring begins one character before the closing part, to include the period that ends
    // the loader's reason.
    EXPECT_EQ(shown[0].substr(shown[0].size() - Reinstall().size() - 1), "." + Reinstall());
    EXPECT_EQ(shown[1], "Failure in loading the dynamic link library(libQxfilter01.so)! Error code: not found." + Reinstall());
    for (const auto& [caption, text] : messages.shown) EXPECT_EQ(caption, ProductCaption());
    EXPECT_TRUE(port.Messages().empty());

    // The argument is the result of LoadQelCore: 0 gives the pair 7 and 4, 1 gives 1 and 0.
    EXPECT_EQ(RunStatesAfterLoad(0).runState, 7);
    EXPECT_EQ(RunStatesAfterLoad(0).urlCatcherState, 4);
    EXPECT_EQ(RunStatesAfterLoad(1).runState, 1);
    EXPECT_EQ(RunStatesAfterLoad(1).urlCatcherState, 0);
}

TEST_F(EngineBindingTest, StreamReaderWithSomeEntriesGetsTheCallbackAndTheTimeOuts) {
    // The settings hold the time-outs as text. They are set before the load because LoadMPlayMod
    // itself passes them on: "7" and "12" reach the reader as 7 and 12.
    std::strcpy(g_GuiSettings.ConnectionTimeout, "7");
    std::strcpy(g_GuiSettings.ServerTimeout, "12");
    EngineBinding binding(Folder("fakereader"));
    binding.LoadMPlayMod();
    // A reader that lacks some entry points is still accepted without a message; the missing ones
    // just stay null.
    EXPECT_TRUE(Shown().empty());
    ASSERT_NE(+g_StreamReaderApi.Module, nullptr);
    EXPECT_NE(+g_StreamReaderApi.PlaylistCreate, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterReset, nullptr);
    EXPECT_NE(+g_StreamReaderApi.FilterRegGetAuthInfo, nullptr);
    EXPECT_EQ(+g_StreamReaderApi.PlaylistDestroy, nullptr);
    EXPECT_EQ(+g_StreamReaderApi.PlaylistFindNextItem, nullptr);
    EXPECT_EQ(+g_StreamReaderApi.PlaylistRegTrace, nullptr);
    EXPECT_EQ(+g_StreamReaderApi.FilterCreate, nullptr);
    EXPECT_EQ(+g_StreamReaderApi.FilterRead, nullptr);
    EXPECT_EQ(+g_StreamReaderApi.FilterDelete, nullptr);
    EXPECT_EQ(+g_StreamReaderApi.FilterRegGetVADInfo, nullptr);

    auto state = loader::Bind<void (*)(StreamReaderAuthCallback*, int*, int*, int*, int*)>(g_StreamReaderApi.Module,
                                                                                          "FakeReader_State");
    ASSERT_NE(state, nullptr);
    StreamReaderAuthCallback auth = nullptr;
    int registrations = 0, connection = 0, server = 0, calls = 0;
    state(&auth, &registrations, &connection, &server, &calls);
    // The load registers the credential callback and sets the time-outs, each exactly once, with
    // no further call from the test.
    EXPECT_EQ(auth, GetAuthInfoCallback);
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(connection, 7);
    EXPECT_EQ(server, 12);
    EXPECT_EQ(calls, 1);

    // Texts that are no number keep the reader's own value (0 or less).
    std::strcpy(g_GuiSettings.ConnectionTimeout, "");
    std::strcpy(g_GuiSettings.ServerTimeout, "30");
    // Hands the changed texts to the reader that is already loaded, so new settings need no second
    // load.
    ApplyStreamReaderTimeouts();
    state(&auth, &registrations, &connection, &server, &calls);
    EXPECT_EQ(connection, 0);
    EXPECT_EQ(server, 30);

    binding.BuildStartRecord();
    const StreamReaderApi reader = binding.StartRecord().StreamReader;
    EXPECT_EQ(+reader.PlaylistCreate, +g_StreamReaderApi.PlaylistCreate);
    // This entry is bound in the GUI's table, as checked above, but is left out of the record's
    // copy; the other entries are copied as they are, null ones included.
    EXPECT_EQ(+reader.FilterRegGetAuthInfo, nullptr);
    EXPECT_EQ(+reader.FilterCreate, nullptr);
}

TEST_F(EngineBindingTest, EngineWithoutStartEntryShowsTheMissingPointer) {
    FakeEngine fake(Folder("nostart"));
    EngineBinding binding(Folder("nostart"));
    binding.BuildStartRecord();
    EXPECT_EQ(binding.LoadQelCore(), 0);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Failure in loading the dynamic link library! Error code: the pointer "
                                                "of function(fpStartCore) is null." + Reinstall()});
    // Only the start entry is missing. The others stay bound after the failure, so a caller cannot
    // take one bound entry as a sign that the engine runs.
    EXPECT_EQ(g_QelApi.StartCore, nullptr);
    EXPECT_NE(g_QelApi.EndCore, nullptr);
    EXPECT_NE(g_QelApi.FileDownloadStart, nullptr);
    void* callbacks[8];
    EXPECT_EQ(fake.Registered(callbacks), "") << "no callback is registered without a start";
    EXPECT_TRUE(port.Messages().empty());
}

TEST_F(EngineBindingTest, MissingRegistrationIsSkippedAndTheOthersAreRegistered) {
    g_GuiSettings.AllotMethod = 0;
    g_GuiSettings.Mp3DecoderIndx = 1;
    g_GuiSettings.LogParams.Active = 1;
    g_GuiSettings.LogParams.Level = 4;
    g_GuiSettings.LogParams.Module = 3;
    FakeEngine fake(Folder("noreg"));
    EngineBinding binding(Folder("noreg"));
    binding.BuildStartRecord();
    ASSERT_EQ(binding.LoadQelCore(), 1);
    EXPECT_TRUE(Shown().empty());
    // Unlike a missing start entry, a missing registration neither fails the load nor shows a
    // message.
    EXPECT_EQ(g_QelApi.FileDownloadRegStopCallBack, nullptr);

    void* callbacks[8];
    EXPECT_EQ(fake.Registered(callbacks), "Load,Start,Status,Result,CurrentInfo");
    // Slot 2 is not checked: the numbering leaves a gap between Start in slot 1 and Status in slot
    // 3.
    EXPECT_EQ(callbacks[0], reinterpret_cast<void*>(FileDownloadLoadCallBack));
    EXPECT_EQ(callbacks[1], reinterpret_cast<void*>(FileDownloadStartCallBack));
    EXPECT_EQ(callbacks[3], reinterpret_cast<void*>(FileDownloadStatusCallBack));
    EXPECT_EQ(callbacks[4], reinterpret_cast<void*>(FileDownloadResultCallback));
    EXPECT_EQ(callbacks[5], reinterpret_cast<void*>(FileDownloadCurrentInfoCallBack));

    int appType = 0;
    uint32_t clientArg = 0;
    char version[64];
    CoreStartRecord seen;
    EXPECT_EQ(fake.starts(&appType, &clientArg, version, sizeof version, &seen), 1);
    EXPECT_EQ(appType, 19);
    EXPECT_EQ(clientArg, 3u);
    EXPECT_STREQ(version, "Version 3.0.0.9 2008.11.20");
    // Compares the whole record bytewise, so the engine must receive exactly what BuildStartRecord
    // made, with nothing altered on the way.
    EXPECT_EQ(std::memcmp(&seen, &binding.StartRecord(), sizeof seen), 0);
    EXPECT_EQ(+seen.Mp3DecoderIndx, 1);

    // The start-up report: the engine's log filter from the settings, the post, the trace sink.
    CoreLogParams params;
    // The filter was set once, with the values 1, 4 and 3 given to the settings at the top of the
    // test.
    EXPECT_EQ(fake.logParams(&params), 1);
    EXPECT_EQ(+params.Active, 1);
    EXPECT_EQ(params.Level, 4);
    EXPECT_EQ(+params.Module, 3);
    EXPECT_EQ(port.Messages(), (std::vector<Posted>{{UM_CORE_OUTPUT_INFO, 0, 0}}));
    UiTrace(4, "Key: OnLoad enter. %s(%u)", "Test.cpp", 7u);
    // The line is made of the level, the "UI Trace: " prefix, the formatted text and a line feed:
    // "%s(%u)" with "Test.cpp" and 7 becomes "Test.cpp(7)".
    EXPECT_NE(fake.LogLines().find("4 UI Trace: Key: OnLoad enter. Test.cpp(7)\n"), std::string::npos);

    binding.EndCore();
    EXPECT_EQ(fake.endCalls(), 1);
}

TEST_F(EngineBindingTest, RefusedStartShowsTheCodesTextAndRegistersNothing) {
    FakeEngine fake(Folder("noreg"));
    // Pairs a start code with the full message. A code with a known text shows that text plus a
    // period, so 252 ends in two; 17, 22 and 255 show the general reason.
    struct Case {
        int code;
        std::string shown;
    };
    const std::string start = "Failure in starting the dynamic link library(libQxfilter01.so)! ";
    const std::vector<Case> cases = {
        {18, start + "Error code: " + GetEngineErrorText(18) + "." + Reinstall()},
        {252, start + "Error code: Invalid input parameters.." + Reinstall()},  // the text ends with its own period
        {17, start + "Unknown reason." + Reinstall()},
        {22, start + "Unknown reason." + Reinstall()},
        {255, start + "Unknown reason." + Reinstall()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The cases share one list of messages, so it is emptied for each comparison to see only
        // its own.
        messages.shown.clear();
        // The code must be set before LoadQelCore, which makes the start call.
        fake.setStartCode(c.code);
        EngineBinding binding(Folder("noreg"));
        binding.BuildStartRecord();
        EXPECT_EQ(binding.LoadQelCore(), 0);
        EXPECT_EQ(Shown(), std::vector<std::string>{c.shown});
    }
    void* callbacks[8];
    // Checked once after the loop, which covers all five refused starts together.
    EXPECT_EQ(fake.Registered(callbacks), "");
    EXPECT_TRUE(port.Messages().empty());
    EXPECT_EQ(g_LogSink.load(), nullptr);
}

TEST_F(EngineBindingTest, CallSitesReportAnUnboundEntryPoint) {
    // The two pointers have different signatures on purpose: the check accepts either and looks
    // only at whether it is null.
    int (*unbound)(uint32_t) = nullptr;
    EXPECT_FALSE(RequireEntryPoint(unbound, kFpFileDownloaderCancel));
    // The plus converts the lambda, which captures nothing, to an ordinary function pointer.
    int (*bound)(void) = +[]() { return 0; };
    EXPECT_TRUE(RequireEntryPoint(bound, kFpFileDownloaderStart));
    // A single message, for the null pointer; its text names the entry by the constant passed in.
    // The bound pointer adds none.
    EXPECT_EQ(Shown(), std::vector<std::string>{"Failure in loading the dynamic link library! Error code: the pointer "
                                                "of function(fpFileDownloaderCancel) is null." + Reinstall()});
}

// The program folder decides by whether it can be written, not by whether a log is already
// there: a writable folder without a log gets the new log beside the program.
TEST_F(EngineBindingTest, LogFileFollowsTheProgramFoldersWritability) {
    corvasso::testing::TempFolder program, state;
    corvasso::testing::ScopedEnv xdg("XDG_STATE_HOME", state.Path());
    EXPECT_EQ(LogFilePathFor(program.Path()), program.File("Corvasso.log"));
    // Choosing the program folder must not create the state folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(state.File("Corvasso")));
    program.Write("Corvasso.log", "old log");
    EXPECT_EQ(LogFilePathFor(program.Path()), program.File("Corvasso.log"));
    // Root may write anywhere: a folder that does not exist stands for one that cannot be written.
    EXPECT_EQ(LogFilePathFor(program.File("gone")), state.File("Corvasso/Corvasso.log"));
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require, and the path
    // is built from HOME with ".local/state".
    corvasso::testing::ScopedEnv noState("XDG_STATE_HOME", "relative/state");
    corvasso::testing::ScopedEnv home("HOME", state.Path());
    EXPECT_EQ(LogFilePathFor(program.File("gone")), state.File(".local/state/Corvasso/Corvasso.log"));
}

TEST_F(EngineBindingTest, LogGoesToTheStateFolderWhenTheProgramFolderCannotBeWritten) {
    corvasso::testing::TempFolder state;
    corvasso::testing::ScopedEnv xdg("XDG_STATE_HOME", state.Path());
    // Root may write anywhere: a folder that does not exist stands for one that cannot be written.
    EngineBinding binding(state.File("no-such-program-folder"));
    binding.BuildStartRecord();
    EXPECT_EQ(std::string(binding.StartRecord().LogFilePath), state.File("Corvasso/Corvasso.log"));
    // Building the record also creates the log's folder; no engine has been loaded at this point.
    EXPECT_TRUE(std::filesystem::is_directory(state.File("Corvasso")));
}

}  // namespace
