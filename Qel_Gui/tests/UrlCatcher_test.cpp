/*
 * Checks the commands that find adapters and catch stream addresses, together with the callbacks
 * through which the capturing provider reports back. Commands call provider functions through the
 * global engine table, and tests leave that table empty or bind recording fakes to it. Results
 * come back through callbacks or result handlers, which change the adapter or catcher state, write
 * traces and notify windows. Adapter state, selected adapter, option block and captured addresses
 * are globals shared by both directions, so SetUp resets the engine and catcher state before a
 * test sets what it needs.
 */
#include "UrlCatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "EngineBinding.h"
#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "download_test_support.h"

namespace {

using download_testing::FakeMainView;
using download_testing::Message;
using Texts = std::vector<std::string>;

// Builds the full message for an entry that is not bound. Comparisons are exact, so the wording,
// spacing and line break must match the program's text to the letter.
std::string Missing(const char* name) {
    return std::string("Failure in loading the dynamic link library! Error code: the pointer of function(") + name +
           ") is null. \r\n Please download the the product from " + kProductWebSite + " and reinstall it";
}

// Holds the rows in memory. The at() calls throw on a row or column that does not exist, so a
// wrong index fails the test instead of reading past the end.
struct FakeList final : CapturedUrlList {
    void InsertRow(int index, const std::vector<std::string>& texts) override {
        rows.insert(rows.begin() + index, texts);
    }
    std::vector<int> SelectedRows() override { return selected; }
    std::string CellText(int row, int column) override { return rows.at(row).at(column); }
    void SelectAll() override {
        selected.clear();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) selected.push_back(i);
    }
    void DeleteAllItems() override {
        rows.clear();
        selected.clear();
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<int> selected;
};

// Answers the dialogs with prepared values and records what the commands ask of the main window.
// It shares the fixture's messages, so it can tell how many had been shown when the finder dialog
// opened.
struct FakeHost final : UrlCatcherHost {
    explicit FakeHost(gui_testing::FakeMessages& m) : messages(m) {}
    void StartTimer(int id, int ms) override { timers.push_back("start " + std::to_string(id) + " " + std::to_string(ms)); }
    void StopTimer(int id) override { timers.push_back("stop " + std::to_string(id)); }
    void ClearAutomaticStart() override { autoStartCleared = true; }
    std::optional<std::string> RunUrlFinderDialog() override {
        // These two snapshots fix the order of events: what was shown and emptied before the
        // dialog, as opposed to after it.
        messagesBeforeFinder = messages.shown.size();
        sourcesAtFinder = g_SourceList.size();
        return finderAnswer;
    }
    void RunSetFiltersDialog() override { ++filterDialogs; }
    void AddSource(const std::string& text) override {
        SourceRecord record{};
        std::strcpy(record.Text, text.c_str());
        g_SourceList.push_back(record);
    }
    void SetMenuCheck(int id, bool checked) override { checks.emplace_back(id, checked); }
    CapturedUrlList* CapturedList() override { return &list; }
    void CopyToClipboard(const std::string& text) override { clipboard = text; }

    gui_testing::FakeMessages& messages;
    Texts timers;
    bool autoStartCleared = false;
    std::optional<std::string> finderAnswer;
    // The 99 is a value the tests do not otherwise produce, so a later 0 proves that the dialog
    // ran and found the list empty.
    std::size_t messagesBeforeFinder = 0, sourcesAtFinder = 99;
    int filterDialogs = 0;
    std::vector<std::pair<int, bool>> checks;
    FakeList list;
    std::string clipboard;
};

// Post records a message even when exists is false. An empty record therefore shows that the
// sender checked Exists first.
struct FakePort final : MainWindowPort {
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        posted.push_back({message, wParam, lParam});
    }
    bool Exists() override { return exists; }
    std::vector<Message> posted;
    bool exists = true;
};

// Fake provider entry points: they record their calls and answer `answer`.
struct Provider {
    int startSelect = 0, stopSelect = 0, startCapture = 0, cancelCapture = 0, setOption = 0;
    int answer = 0;
    // A copy of the option block made during the call, so that a test can still look at it after
    // the command has returned.
    UrlCatcherOptions seen{};
};
// The fakes are plain function pointers and cannot capture anything, so they reach the current
// test's counters through this global. It must be set before a bound entry is called.
Provider* g_provider = nullptr;

// The table stores all entries under one function type. Each fake must therefore have exactly the
// signature with which its slot is called, because the cast hides a mismatch from the compiler.
void Bind(UrlCatcherSlot slot, auto fn) { g_QelApi.UrlCatcher[static_cast<int>(slot)] = reinterpret_cast<QelUnboundFn>(fn); }

void BindProvider() {
    // The plus sign turns the lambda into a function pointer, which the cast in Bind needs; a
    // lambda object could not be cast.
    Bind(UrlCatcherSlot::kStartSelectAdapter, +[](PacketCatcherResultCallBack, PacketCatcherAdapterCallBack) {
        ++g_provider->startSelect;
        return g_provider->answer;
    });
    Bind(UrlCatcherSlot::kStopSelectAdapter, +[](PacketCatcherResultCallBack) {
        ++g_provider->stopSelect;
        return g_provider->answer;
    });
    Bind(UrlCatcherSlot::kStartCaptureUrl, +[](UrlCatcherOptions* options, PacketCatcherResultCallBack) {
        ++g_provider->startCapture;
        g_provider->seen = *options;
        return g_provider->answer;
    });
    Bind(UrlCatcherSlot::kCancelCaptureUrl, +[](PacketCatcherResultCallBack) {
        ++g_provider->cancelCapture;
        return g_provider->answer;
    });
    Bind(UrlCatcherSlot::kSetOption, +[](UrlCatcherOptions* options) {
        ++g_provider->setOption;
        g_provider->seen = *options;
        return g_provider->answer;
    });
}

class UrlCatcherTest : public gui_testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // An empty table is the starting point, so without BindProvider a test sees the program
        // with no provider present.
        g_QelApi = QelCoreApi{};
        ResetUrlCatcher();
        ClearEngineCallbackState();
        g_provider = &provider;
        g_LogSink = &gui_testing::RecordTrace;
    }
    void TearDown() override {
        ResetUrlCatcher();
        g_QelApi = QelCoreApi{};
        // The provider is a member of the fixture and dies with it, so the global must not keep
        // pointing to it.
        g_provider = nullptr;
        GuiTest::TearDown();
    }
    // Leaves out the captions, so that only the texts and their order are compared.
    Texts Shown() const {
        Texts texts;
        for (const auto& [caption, text] : messages.shown) texts.push_back(text);
        return texts;
    }
    // Looks for part of a line, since traces carry a prefix and a source position. It searches the
    // traces recorded so far, so an earlier line with the same text also counts.
    bool Traced(const std::string& text) const {
        for (const auto& line : gui_testing::Traces())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }

    Provider provider;
    FakeMainView view;
    FakeHost host{messages};
    UrlCatcherCommands commands{view, host};
};

TEST_F(UrlCatcherTest, UrlFinderWithoutProviderNamesTheMissingEntryBeforeAndAfterTheDialog) {
    SourceRecord stale{};
    g_SourceList.push_back(stale);
    g_ParsedUrls.push_back("http://old/");
    host.finderAnswer = "http://h/live.mp3";
    EXPECT_TRUE(commands.OnCommand(ID_LOAD_URLFINDER));

    // One message precedes the dialog, for the failed start of the capture. The second comes from
    // stopping the capture after the dialog.
    EXPECT_EQ(host.messagesBeforeFinder, 1u);
    EXPECT_EQ(Shown(), (Texts{Missing(kFpPacketCatcherStartCaptureUrl), Missing(kFpPacketCatcherCancelCaptureUrl)}));
    EXPECT_EQ(host.sourcesAtFinder, 0u);  // emptied before the dialog
    EXPECT_TRUE(g_ParsedUrls.empty());
    EXPECT_TRUE(host.autoStartCleared);
    ASSERT_EQ(g_SourceList.size(), 1u);
    EXPECT_STREQ(g_SourceList[0].Text, "http://h/live.mp3");
    EXPECT_EQ(view.posted, (std::vector<Message>{{UM_GET_DOWNLOAD_FILE_INFO, 0, 0}}));

    // Cancelled: no source, no probe, and still the stop after the dialog.
    messages.shown.clear();
    view.posted.clear();
    host.finderAnswer.reset();
    commands.OnOpenUrlFinder();
    // The list is emptied before the dialog opens, so cancelling does not bring back the source
    // loaded above.
    EXPECT_TRUE(g_SourceList.empty());
    EXPECT_TRUE(view.posted.empty());
    EXPECT_EQ(Shown().size(), 2u);
}

// Nothing is bound here, so a command that gets as far as its entry shows the message naming it. A
// null name marks a command that returns earlier because of the adapter state.
TEST_F(UrlCatcherTest, EveryCommandThatNeedsAnEntryEndsWithItsMessage) {
    struct Case {
        void (*run)(UrlCatcherCommands&);
        int state;
        const char* name;  // nullptr: nothing shown
    };
    const Case cases[] = {
        {[](UrlCatcherCommands& c) { c.StartDetectAdapters(); }, kAdapterIdle, kFpPacketCatcherStartSelectAdapter},
        {[](UrlCatcherCommands& c) { c.StartDetectAdapters(); }, kAdapterDetecting, nullptr},
        {[](UrlCatcherCommands& c) { c.StopDetectAdapters(); }, kAdapterSelected, kFpPacketCatcherStopSelectAdapter},
        {[](UrlCatcherCommands& c) { c.StopDetectAdapters(); }, kAdapterIdle, nullptr},
        {[](UrlCatcherCommands& c) { c.OnStartUrlCatcher(); }, kAdapterIdle, kFpPacketCatcherStartCaptureUrl},
        {[](UrlCatcherCommands&) { SetPacketCatcherOptions(); }, kAdapterIdle, kFpPacketCatcherSetOption},
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        // The state comes before the command because it decides whether the entry is needed at
        // all: detection that is already running is not started again, and an idle one is not
        // stopped.
        SetAdapterState(c.state);
        c.run(commands);
        EXPECT_EQ(Shown(), c.name ? Texts{Missing(c.name)} : Texts{}) << (c.name ? c.name : "nothing");
        EXPECT_EQ(AdapterState(), c.state);  // unchanged without a provider
    }
}

TEST_F(UrlCatcherTest, CheckAdaptersRestartsTheTimerAndTextsButNotARunningDetection) {
    BindProvider();
    for (int state : {kAdapterIdle, kAdapterStarting, kAdapterDetecting}) {
        // The counters are cleared in place, so g_provider still points to the right object.
        provider = Provider{};
        host.timers.clear();
        view.fileInfo.clear();
        SetAdapterState(state);
        commands.OnCheckAdapters();
        EXPECT_EQ(provider.cancelCapture, 1) << state;  // the catcher is stopped first
        // Only the idle state leads to a new start. A detection that is starting or already
        // running keeps its state.
        EXPECT_EQ(provider.startSelect, state == kAdapterIdle ? 1 : 0) << state;
        EXPECT_EQ(AdapterState(), state == kAdapterIdle ? kAdapterStarting : state);
        // The timer is stopped and started again even while a detection is running. Its 30000 ms
        // are the 30 seconds named in the status text.
        EXPECT_EQ(host.timers, (Texts{"stop 203", "start 203 30000"}));
        EXPECT_EQ(view.fileInfo, "Checking Adapters...");
        EXPECT_EQ(view.status, "This could take up to 30 secs. Please wait...");
    }
    // A refused start shows its message.
    provider = Provider{};
    // Any call to the provider now fails, so the command shows two messages in the order of its
    // calls: first for stopping the catcher, then for starting the detection.
    provider.answer = 3;
    SetAdapterState(kAdapterIdle);
    messages.shown.clear();
    commands.OnCheckAdapters();
    EXPECT_EQ(Shown(), (Texts{"Failure in stopping URL Catcher. ", "Failure in starting adapter's auto detecting system. "}));
}

TEST_F(UrlCatcherTest, StopDetectAdaptersOnlyWhileDetectingOrSelected) {
    BindProvider();
    for (int state : {kAdapterIdle, kAdapterStarting, kAdapterDetecting, kAdapterSelected, kAdapterStopping, kAdapterError}) {
        provider = Provider{};
        host.timers.clear();
        SetAdapterState(state);
        commands.OnStopDetectAdapters();
        // Stopping needs a detection that is under way or finished. The other four states reach
        // neither the provider nor a state change, but the timer is stopped in all six.
        const bool stops = state == kAdapterDetecting || state == kAdapterSelected;
        EXPECT_EQ(provider.stopSelect, stops ? 1 : 0) << state;
        EXPECT_EQ(AdapterState(), stops ? kAdapterStopping : state);
        EXPECT_EQ(host.timers, Texts{"stop 203"});
    }
}

TEST_F(UrlCatcherTest, StartUrlCatcherFillsTheOptionBlock) {
    BindProvider();
    // A filter is passed on as a flag: the 5 arrives as 1. MP3 has flag 0 and MOV has flag 11.
    g_GuiSettings.MP3Filter = 5;
    g_GuiSettings.MOVFilter = 1;
    // Set on purpose to the opposite of what is expected, so the 0 seen by the provider shows that
    // the command fills this field in afresh.
    g_UrlCatcherOptions.otherComputers = 1;
    struct Case {
        int selected;
        int allAdapters;
    };
    // An index of -1 or 0 means all adapters, and 2 means a single one. The name of the chosen
    // adapter is handed over in either case.
    for (const Case c : {Case{-1, 1}, Case{0, 1}, Case{2, 0}}) {
        g_SelectedAdapterIndex = c.selected;
        g_ChosenAdapter.name = "eth1";
        commands.StartUrlCatcher();
        EXPECT_EQ(provider.seen.allAdapters, c.allAdapters) << c.selected;
        EXPECT_STREQ(provider.seen.adapterText, "eth1");
        EXPECT_EQ(+provider.seen.otherComputers, 0);
        EXPECT_EQ(+provider.seen.urlTypeFlags[0], 1);
        EXPECT_EQ(+provider.seen.urlTypeFlags[1], 0);
        EXPECT_EQ(+provider.seen.urlTypeFlags[11], 1);
    }
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(Traced("Starting URL Catcher. "));
    // The low byte of 0x1207 is 7, the code shown. The low byte of 0x1200 below is 0, so that
    // answer counts as success although the whole value is not zero.
    provider.answer = 0x1207;  // only the low byte counts
    commands.StartUrlCatcher();
    EXPECT_EQ(Shown(), Texts{"Failure in starting the process! Error code: 7\r\n"});
    messages.shown.clear();
    provider.answer = 0x1200;
    commands.StartUrlCatcher();
    EXPECT_TRUE(Shown().empty());
}

TEST_F(UrlCatcherTest, StartAndStopResultsSetTheCatcherState) {
    const std::string reason = GetEngineErrorText(196);
    // The cases need one code with a text and one without. These checks stop the test at once if
    // the error table does not provide that.
    ASSERT_FALSE(reason.empty());
    ASSERT_TRUE(GetEngineErrorText(77777).empty());
    struct Case {
        bool start;
        int code;
        int before, after;
        std::string shown;  // empty: nothing
    };
    // A code without a text is shown as a number. After a failed stop the catcher counts as
    // running, even in the last case, where the state before was 0; after a failed start it counts
    // as stopped.
    const Case cases[] = {
        {true, 0, 0, kUrlCatcherRunning, ""},
        {true, 196, 2, kUrlCatcherStopped, "Failure in starting the process! error reason: " + reason + ". \r\n"},
        {true, 77777, 2, kUrlCatcherStopped, "Failure in starting the process! result code: 77777. \r\n"},
        {false, 0, 2, kUrlCatcherStopped, ""},
        {false, 196, 2, kUrlCatcherRunning, "Failure in stopping the process! error reason: " + reason + ". \r\n"},
        {false, 77777, 0, kUrlCatcherRunning, "Failure in stopping the process! result code: 77777. \r\n"},
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        view.status.clear();
        g_UrlCatcherState = c.before;
        // The view's counter runs on through the cases, so each case is measured against the value
        // it started from.
        const int refreshes = view.refreshes;
        if (c.start)
            commands.OnStartPacketCatcherResult(c.code);
        else
            commands.OnStopPacketCatcherResult(c.code);
        EXPECT_EQ(g_UrlCatcherState, c.after) << c.start << " " << c.code;
        EXPECT_EQ(Shown(), c.shown.empty() ? Texts{} : Texts{c.shown});
        // The hint about loading files appears only after a failure, while the view is refreshed
        // either way.
        EXPECT_EQ(view.status, c.shown.empty() ? "" : "Press 'Load' or drag the ready files to the interface! \r\n");
        EXPECT_EQ(view.refreshes, refreshes + 1);
    }
}

TEST_F(UrlCatcherTest, OnlyScanThisComputerTogglesTheCheckAndTheOtherComputersFlag) {
    g_UrlCatcherOptions.otherComputers = 0;
    g_GuiSettings.OnlyScanThisPC = 1;
    commands.OnCommand(ID_OPTIONS_ONLYSCANTHISPC);
    // The two values are opposites: with the setting switched off, other computers are included.
    // The second command turns both round again.
    EXPECT_EQ(+g_UrlCatcherOptions.otherComputers, 1);
    commands.OnCommand(ID_OPTIONS_ONLYSCANTHISPC);
    EXPECT_EQ(+g_GuiSettings.OnlyScanThisPC, 1);
    EXPECT_EQ(+g_UrlCatcherOptions.otherComputers, 0);
    using Check = std::pair<int, bool>;
    EXPECT_EQ(host.checks, (std::vector<Check>{{ID_OPTIONS_ONLYSCANTHISPC, false}, {ID_OPTIONS_ONLYSCANTHISPC, true}}));

    commands.OnCommand(ID_OPTIONS_REMOVEDUPLICATES);
    EXPECT_EQ(+g_GuiSettings.RemoveDuplicates, 1);
    EXPECT_EQ(host.checks.back(), (Check{ID_OPTIONS_REMOVEDUPLICATES, true}));
}

TEST_F(UrlCatcherTest, CapturedUrlsAndTheListCommands) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With no captured address this call must add no row, as the row count further down confirms.
    commands.OnCapturedUrl();  // nothing captured
    // Plays the provider's part by appending a zeroed record with the given values. The row
    // appears only when OnCapturedUrl runs, so each capture is followed by that call.
    auto capture = [](const char* url, const char* name, std::int32_t when) {
        auto record = std::make_unique<CapturedUrl>();
        std::memset(record.get(), 0, sizeof *record);
        std::strcpy(record->url, url);
        std::strcpy(record->fileName, name);
        record->captureTime = when;
        g_CapturedUrls.push_back(*record);
    };
    capture("http://h/a.mp3", "a.mp3", 1227168300);  // 2008-11-20 08:05 UTC
    commands.OnCapturedUrl();
    // A record with an empty address is passed over, so four calls give only two rows.
    capture("", "empty", 0);
    commands.OnCapturedUrl();
    capture("mms://h/b.wma", "b.wma", 1230768000);  // 2009-01-01 00:00
    commands.OnCapturedUrl();
    ASSERT_EQ(host.list.rows.size(), 2u);
    // The newest address is at the top. The time is shown as month/day and hour:minute, without
    // the year.
    EXPECT_EQ(host.list.rows[0], (Texts{"mms://h/b.wma", "b.wma", "01/01 00:00"}));
    EXPECT_EQ(host.list.rows[1], (Texts{"http://h/a.mp3", "a.mp3", "11/20 08:05"}));

    commands.OnCommand(ID_URLS_PLAY);  // nothing selected
    EXPECT_TRUE(shell.opened.empty());
    commands.OnCommand(ID_URLS_SELECTALL);
    commands.OnCommand(ID_CAUGHT_URLS_COPY);
    // The addresses are joined by line breaks, with none after the last.
    EXPECT_EQ(host.clipboard, "mms://h/b.wma\nhttp://h/a.mp3");
    // With two rows selected, only the first in the selection's order is opened, here row 1 and
    // not the topmost row.
    host.list.selected = {1, 0};
    commands.OnCommand(ID_URLS_PLAY);
    EXPECT_EQ(shell.opened, Texts{"http://h/a.mp3"});
    commands.OnCommand(ID_CAUGHT_URLS_CLEAR);
    EXPECT_TRUE(host.list.rows.empty());
    // Clearing empties the stored addresses along with the visible rows.
    EXPECT_TRUE(g_CapturedUrls.empty());
    EXPECT_TRUE(Traced("Key: OnClearCapturedUrls enter . UrlCatcher.cpp("));
    // An unknown command returns false, which tells the caller that it was not handled here.
    EXPECT_FALSE(commands.OnCommand(32999));
}

// The record starts zeroed, so its link to the next adapter is null until a test joins two
// records.
AdapterRecord Adapter(const char* name, std::uint64_t traffic, const char* ip) {
    AdapterRecord record{};
    std::strcpy(record.name, name);
    std::strcpy(record.description, (std::string(name) + " card").c_str());
    std::strcpy(record.address, ip);
    record.traffic = traffic;
    return record;
}

TEST_F(UrlCatcherTest, CallbacksActOnlyWithALiveMainWindow) {
    const std::int32_t ok = 0, failed = 9;
    // A missing result code is reported as -1, even before any window is known.
    EXPECT_EQ(SelectAdapterStartCallBack(nullptr), -1);
    EXPECT_EQ(AdapterInfoCallBack(nullptr), -1);
    // The callback accepts the result with 0 but leaves the state idle, because no window has been
    // set yet.
    EXPECT_EQ(SelectAdapterStartCallBack(&ok), 0);  // no main window: nothing
    EXPECT_EQ(AdapterState(), kAdapterIdle);

    FakePort mainWindow, modes;
    SetUrlCatcherWindows(&mainWindow, &modes);
    struct Case {
        int (*callback)(const std::int32_t*);
        const std::int32_t* code;
        int state;
        const char* trace;
    };
    const Case cases[] = {
        {SelectAdapterStartCallBack, &ok, kAdapterDetecting, "Start detecting adapters successfully."},
        {SelectAdapterStartCallBack, &failed, kAdapterError, "Failed to start detecting adapters. error code:9"},
        {SelectAdapterStopCallBack, &ok, kAdapterIdle, "Stop detecting adapters successfully."},
        {SelectAdapterStopCallBack, &failed, kAdapterError, "Failed to Stop detecting adapters. error code:9"},
    };
    for (const Case& c : cases) {
        modes.posted.clear();
        // None of the cases expects this state afterwards, so each expected value must come from
        // the callback itself.
        SetAdapterState(kAdapterStopping);
        EXPECT_EQ(c.callback(c.code), 0);
        EXPECT_EQ(AdapterState(), c.state) << c.trace;
        EXPECT_TRUE(Traced(c.trace)) << c.trace;
        // The change of state is posted to the second window. The main window gets nothing, as the
        // check after the cases shows.
        EXPECT_EQ(modes.posted, (std::vector<Message>{{UM_ADAPTER_STATE_CHANGED, 0, 0}}));
    }
    // The start and stop results of the catcher are traced here, and nothing is posted to the main
    // window for them.
    EXPECT_EQ(PacketCatcherStartCallBack(&failed), 0);
    EXPECT_TRUE(Traced("Failed to start URL Catcher. error code:9"));
    EXPECT_EQ(PacketCatcherStopCallBack(&ok), 0);
    EXPECT_TRUE(Traced("Stop URL Catcher successfully."));
    EXPECT_TRUE(mainWindow.posted.empty());

    // Both windows are still set and still exist, but once closing has begun a callback returns 0
    // without touching the state or posting.
    SetMainWindowClosing();
    modes.posted.clear();
    SetAdapterState(kAdapterDetecting);
    EXPECT_EQ(SelectAdapterStopCallBack(&ok), 0);
    EXPECT_EQ(AdapterState(), kAdapterDetecting);
    EXPECT_TRUE(modes.posted.empty());
}

TEST_F(UrlCatcherTest, AdapterReportsAreKeptInPlaceOrRebuilt) {
    FakePort mainWindow, modes;
    SetUrlCatcherWindows(&mainWindow, &modes);
    AdapterRecord a = Adapter("eth0", 1, "10.0.0.1"), b = Adapter("wlan0", 2, "10.0.0.2");
    // The provider reports adapters as a linked chain, and this puts b behind a.
    a.next = &b;
    EXPECT_EQ(AdapterInfoCallBack(&a), 0);
    auto kept = KeptAdapterList();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_STREQ(kept[1].name, "wlan0");
    // The link of the last kept adapter must be null, so that a walk along the kept records ends
    // there.
    EXPECT_EQ(kept[1].next, nullptr);
    EXPECT_EQ(modes.posted, (std::vector<Message>{{UM_ADAPTER_LIST_CHANGED, 0, 0}}));

    // Same length: overwritten; one adapter: rebuilt.
    b = Adapter("wlan1", 50, "10.0.0.9");
    EXPECT_EQ(AdapterInfoCallBack(&a), 0);
    kept = KeptAdapterList();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_STREQ(kept[1].name, "wlan1");
    EXPECT_EQ(kept[1].traffic, 50u);
    EXPECT_STREQ(kept[1].address, "10.0.0.9");
    // Cutting the link shortens the chain to one adapter, so the kept list has to shrink as well.
    a.next = nullptr;
    EXPECT_EQ(AdapterInfoCallBack(&a), 0);
    EXPECT_EQ(KeptAdapterList().size(), 1u);

    // Without the Recording Modes window nothing is posted, the list is still kept.
    modes.exists = false;
    modes.posted.clear();
    // The chain grows back to two adapters, so the changed length proves that the list is updated
    // even though no window is there to be told.
    a.next = &b;
    EXPECT_EQ(AdapterInfoCallBack(&a), 0);
    EXPECT_EQ(KeptAdapterList().size(), 2u);
    EXPECT_TRUE(modes.posted.empty());
}

TEST_F(UrlCatcherTest, SetOptionHandsTheBlockOverWhenBound) {
    BindProvider();
    // The flag is set in the global block, and its arrival at the provider shows that this block
    // is handed over.
    g_UrlCatcherOptions.urlTypeFlags[3] = 1;
    SetPacketCatcherOptions();
    EXPECT_EQ(provider.setOption, 1);
    EXPECT_EQ(+provider.seen.urlTypeFlags[3], 1);
    EXPECT_TRUE(Shown().empty());
    // The command opens the filter dialog through the host, which counts it, and leaves a trace on
    // entry.
    commands.OnCommand(ID_OPTIONS_SETFILTERS);
    EXPECT_EQ(host.filterDialogs, 1);
    EXPECT_TRUE(Traced("Key: OnSetUrlFilters enter . "));
}

}  // namespace
