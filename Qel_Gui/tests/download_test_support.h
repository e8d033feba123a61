// Fakes for the download road: a main window that records what it is told, an engine table of
// plain functions that record their calls, and a stream reader that serves scripted playlists
// and pages.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DownloadJobs.h"
#include "QelCoreApi.h"
#include "SourceLoading.h"
#include "gui_test_support.h"

namespace download_testing {

// The defaulted comparison lets a test compare whole lists of recorded messages at once.
struct Message {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Message&) const = default;
};

// Setters keep the last value, counters tell how often a call came, and the dialog methods return
// answers the test has put in the fields beforehand. No real window or dialog is involved, and
// there is no lock, so calls must not overlap across threads.
struct FakeMainView final : MainView {
    int GetRunState() const override { return state; }
    void SetRunState(int s) override { state = s; }
    void RefreshControls() override { ++refreshes; }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetFileInfoText(const std::string& text) override {
        fileInfo = text;
        // Counted apart from the text, so that writing the same text twice can still be noticed.
        ++fileInfoWrites;
    }
    void SetCaption(const std::string& text) override { caption = text; }
    void Repaint() override { ++repaints; }
    void SetPromptCountdown(int periods) override { promptCountdown = periods; }
    void ShowProgressBar(bool show) override { progressShown = show; }
    void SetProgressRange(int lower, int upper) override {
        progressLower = lower;
        progressUpper = upper;
    }
    void SetProgressPos(int position) override { progressPos = position; }
    void SetScheduleStopTimer(std::uint64_t ms) override { stopTimerMs = ms; }
    void PostPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        posted.push_back({message, wParam, lParam});
    }
    long SendPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        // Kept apart from posted messages, so a test can tell the two routes apart. No handler
        // runs; the answer is 0 whatever the message.
        sent.push_back({message, wParam, lParam});
        return 0;
    }
    bool RunDownloadDialog(const SourceRecord& probed) override {
        // The length is bounded by the array, so a text that fills it without a terminator is not
        // read past its end.
        downloadDialogSources.emplace_back(probed.Text, strnlen(probed.Text, sizeof probed.Text));
        return true;
    }
    std::optional<std::string> RunLoadDialog() override { return loadAnswer; }
    std::optional<std::string> RunRecordXmOnlineDialog() override { return radioAnswer; }
    std::vector<std::string> RunOpenFilesDialog(const std::string& filter, const std::string& start) override {
        filesFilter = filter;
        filesStart = start;
        return filesAnswer;
    }
    std::optional<std::int32_t> GetHotChannelProductId() override { return hotChannel; }

    // Takes the posted messages seen so far.
    std::vector<Message> TakePosted() { return std::exchange(posted, {}); }

    int state = kReady;
    int refreshes = 0;
    std::string status, fileInfo, caption;
    int fileInfoWrites = 0;
    int repaints = 0;
    int promptCountdown = 0;
    bool progressShown = false;
    // The position starts at -1, so a bar that was never moved differs from one set to 0.
    int progressLower = 0, progressUpper = 0, progressPos = -1;
    std::optional<std::uint64_t> stopTimerMs;
    std::vector<Message> posted, sent;
    std::vector<std::string> downloadDialogSources;
    // Left empty, these make the load and radio dialogs return no value.
    std::optional<std::string> loadAnswer, radioAnswer;
    std::vector<std::string> filesAnswer;
    std::string filesFilter, filesStart;
    std::optional<std::int32_t> hotChannel;
};

// ---- the engine ----

struct EngineCalls {
    std::vector<std::string> probed;
    int probeResult = 0;
    struct Start {
        std::uint32_t id;
        std::vector<std::string> sources;
        FileDownloadParams params;
    };
    std::vector<Start> starts;
    int startResult = 0;
    std::vector<std::uint32_t> cancelled;
    int cancelResult = 0;
    int resets = 0;
    int logParams = 0;
    std::uint32_t rand = 0x1234;
};

// The engine table holds plain function pointers, which cannot carry an object, so the fakes reach
// their record through this one shared instance. It outlives a single test, and BindFakeEngine
// resets it.
inline EngineCalls& Engine() {
    static EngineCalls calls;
    return calls;
}

inline int FakeGetFileInfo(const SourceRecord* source) {
    Engine().probed.emplace_back(source->Text, strnlen(source->Text, sizeof source->Text));
    return Engine().probeResult;
}
inline int FakeStart(std::uint32_t id, const SourceNode* chain, const FileDownloadParams* params) {
    // The parameters are copied, and so are the source texts below, so the record stays valid
    // after the caller frees its chain. The params pointer must not be null; a null chain just
    // gives an empty source list.
    EngineCalls::Start start{id, {}, *params};
    for (const SourceNode* node = chain; node != nullptr; node = node->Next) {
        start.sources.emplace_back(node->Source.Text);
    }
    Engine().starts.push_back(std::move(start));
    return Engine().startResult;
}
inline int FakeCancel(std::uint32_t id) {
    Engine().cancelled.push_back(id);
    return Engine().cancelResult;
}
inline int FakeReset() {
    ++Engine().resets;
    return 0;
}
inline int FakeSetLogParams(const CoreLogParams*) {
    ++Engine().logParams;
    return 0;
}
inline std::uint32_t FakeRand() { return Engine().rand; }

// Wipes the old record first, so a test must set its results, such as startResult, after this
// call. The table is cleared too, which leaves entries not assigned here at their empty value.
inline void BindFakeEngine() {
    Engine() = EngineCalls{};
    g_QelApi = QelCoreApi{};
    g_QelApi.FileDownloadGetFileInfo = FakeGetFileInfo;
    g_QelApi.FileDownloadStart = FakeStart;
    g_QelApi.FileDownloadCancel = FakeCancel;
    g_QelApi.FileDownloadReset = FakeReset;
    g_QelApi.SetLogParams = FakeSetLogParams;
    g_QelApi.RAND32 = FakeRand;
}

// ---- the stream reader ----

struct ReaderScript {
    std::map<std::string, std::vector<std::string>> lists;  // mode 0: playlist text -> items
    std::map<std::string, std::vector<std::string>> pages;  // mode 1: page address -> links
    std::map<std::string, int> kinds;                       // the kind word of a list or page
    struct Create {
        std::string text;
        int mode;
        int length;
    };
    std::vector<Create> creates;
    bool open = false;
    // Stays set once raised, so a test can check at its end that each playlist was destroyed
    // before the next create.
    bool overlapped = false;  // a create while a playlist was still open
    std::vector<std::string> items;
    std::size_t next = 0;
};

inline ReaderScript& Reader() {
    static ReaderScript script;
    return script;
}

inline int FakePlaylistCreate(const char* text, int mode, int* length, int* kind) {
    ReaderScript& r = Reader();
    if (r.open) r.overlapped = true;
    // Marked open before the lookup, so a create that fails with PLAYLIST_ERR_READ also counts as
    // open until FakePlaylistDestroy runs.
    r.open = true;
    // The incoming length has to be recorded here, because mode 0 overwrites it below.
    r.creates.push_back({text, mode, *length});
    const auto& table = mode == 0 ? r.lists : r.pages;
    auto found = table.find(text);
    if (found == table.end()) return PLAYLIST_ERR_READ;
    r.items = found->second;
    r.next = 0;
    // Length works both ways in mode 0: for a playlist scripted with three items the caller gets 3
    // back. For pages the caller's value is left alone.
    if (mode == 0) *length = static_cast<int>(r.items.size());
    auto k = r.kinds.find(text);
    *kind = k == r.kinds.end() ? 0 : k->second;
    return PLAYLIST_CREATED;
}
inline void FakePlaylistDestroy() {
    Reader().open = false;
    Reader().items.clear();
}
inline int FakePlaylistFindNextItem(char item[STREAM_READER_ITEM_SIZE]) {
    ReaderScript& r = Reader();
    // Gives 0 both when no playlist is open and when the items have run out, so a caller's loop
    // ends either way.
    if (!r.open || r.next >= r.items.size()) return 0;
    // Longer items are cut to fit the buffer with its terminator; the position moves on by one per
    // call.
    std::snprintf(item, STREAM_READER_ITEM_SIZE, "%s", r.items[r.next++].c_str());
    return 1;
}

// Only its address matters: it gives the reader table a Module pointer that is not null.
inline int g_ModuleStandIn = 0;

// Clears the script as well as building the table, so lists and pages must be filled in after this
// call.
inline StreamReaderApi FakeReaderTable() {
    Reader() = ReaderScript{};
    StreamReaderApi api{};
    api.Module = &g_ModuleStandIn;
    api.PlaylistCreate = FakePlaylistCreate;
    api.PlaylistDestroy = FakePlaylistDestroy;
    api.PlaylistFindNextItem = FakePlaylistFindNextItem;
    return api;
}

// ---- records ----

inline SourceRecord Source(const std::string& text, std::int32_t type = 0) {
    // Zeroed first, so fields not set here have a known value.
    SourceRecord r{};
    std::snprintf(r.Text, sizeof r.Text, "%s", text.c_str());
    r.TextLength = static_cast<std::int32_t>(text.size());
    r.StreamType = type;
    return r;
}

inline std::vector<std::string> SourceTexts() {
    std::vector<std::string> texts;
    for (const SourceRecord& r : g_SourceList) texts.emplace_back(r.Text);
    return texts;
}

// The window, the job, the loader and the jobs, with the fake engine and reader bound and the
// settings a fresh installation has for these roads.
class DownloadRoadTest : public gui_testing::GuiTest {
protected:
    // The fake engine and reader keep their state outside the fixture, so both are reset before
    // each test. The loader already holds the address given at construction; assigning readerTable
    // fills that same object. The log sink is set after the base SetUp so that the base cannot
    // replace it.
    void SetUp() override {
        GuiTest::SetUp();
        BindFakeEngine();
        readerTable = FakeReaderTable();
        g_GuiSettings.AutoParse = 1;
        g_GuiSettings.UsePNM = 1;
        g_GuiSettings.ConvertSpeed = 100;
        g_GuiSettings.MaxSubTaskNum = 6;
        CopySettingText(g_GuiSettings.OutputDirectry[0], "/out");
        g_LogSink = gui_testing::RecordTrace;
    }
    void TearDown() override {
        // Unbinds the fakes from the global table, so a later test without this fixture does not
        // call into them.
        g_QelApi = QelCoreApi{};
        GuiTest::TearDown();
    }

    std::vector<std::pair<std::string, std::string>>& Shown() { return messages.shown; }

    // The order matters: the loader is built from the view, the job and the reader table, and the
    // jobs from the loader. Members are built top to bottom and destroyed in reverse, so each must
    // stay below what it refers to.
    FakeMainView view;
    DownloadJob job;
    StreamReaderApi readerTable{};
    SourceLoader loader{view, job, &readerTable};
    DownloadJobs jobs{view, job, loader};
};

}  // namespace download_testing
