// The URL catcher: the main window's commands for adapter detection, the capture of stream URLs
// and the captured-URL list, and the callbacks a packet-catcher provider would call.
//
// The five packet-catcher entry points live in g_QelApi.UrlCatcher (slots in the order of
// UrlCatcherSlot). No library of this system provides them, so they stay null and every command
// that needs one shows the missing-pointer message naming it; nothing is called through a null
// slot. The callbacks are the contract for a provider: they run on its threads, only trace,
// update the adapter state and the kept adapter list, and post window messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EngineCallbacks.h"
#include "GlobalLists.h"
#include "MainView.h"

// The slots of g_QelApi.UrlCatcher.
enum class UrlCatcherSlot : int { kStartCaptureUrl = 0, kCancelCaptureUrl, kStartSelectAdapter, kStopSelectAdapter, kSetOption };

inline constexpr const char* kFpPacketCatcherStartCaptureUrl = "fpPacketCatcherStartCaptureUrl";
inline constexpr const char* kFpPacketCatcherCancelCaptureUrl = "fpPacketCatcherCancelCaptureUrl";
inline constexpr const char* kFpPacketCatcherStartSelectAdapter = "fpPacketCatcherStartSelectAdapter";
inline constexpr const char* kFpPacketCatcherStopSelectAdapter = "fpPacketCatcherStopSelectAdapter";
inline constexpr const char* kFpPacketCatcherSetOption = "fpPacketCatcherSetOption";

#pragma pack(push, 1)
// One adapter as the capture layer hands it; the records of one report are chained by `next`.
struct AdapterRecord {
    char name[260];
    char description[260];
    std::uint32_t counter520;
    std::uint32_t counter524;
    std::uint64_t traffic;  // bytes seen; the adapter with the most is the working one
    std::uint32_t counter536;
    std::uint64_t reserved540;
    std::uint32_t counter548;
    std::uint32_t counter552;
    char address[260];  // the IP text
    std::uint32_t value816;
    std::uint32_t value820;
    AdapterRecord* next;
};
#pragma pack(pop)
static_assert(offsetof(AdapterRecord, counter520) == 520);
static_assert(offsetof(AdapterRecord, counter536) == 536);
static_assert(offsetof(AdapterRecord, counter548) == 548);
static_assert(offsetof(AdapterRecord, address) == 556);
static_assert(offsetof(AdapterRecord, value816) == 816);
static_assert(offsetof(AdapterRecord, next) == 824);

// Adapter detection states (g_AdapterDetectState).
inline constexpr int kAdapterIdle = 0;
inline constexpr int kAdapterStarting = 1;
inline constexpr int kAdapterDetecting = 2;
inline constexpr int kAdapterSelected = 3;
inline constexpr int kAdapterStopping = 4;
inline constexpr int kAdapterError = 5;
// URL catcher states (g_UrlCatcherState).
inline constexpr int kUrlCatcherStopped = 0;
inline constexpr int kUrlCatcherRunning = 2;

inline constexpr int kAdapterDetectTimer = 203;
inline constexpr int kAdapterDetectMilliseconds = 30000;

// The adapter state is written by the provider's threads: read and write it through these.
int AdapterState();
void SetAdapterState(int state);

// The chosen adapter's texts beside g_SelectedAdapterIndex (at most 259 bytes each).
struct ChosenAdapter {
    std::string name, description, ip;
};
extern ChosenAdapter g_ChosenAdapter;

// A copy of the kept adapter list (g_AdapterList), taken under its lock; `next` is null in
// the copies.
std::vector<AdapterRecord> KeptAdapterList();
// Empties the kept list, the chosen adapter's texts and the windows below (start-up, tests).
void ResetUrlCatcher();

// The windows the callbacks post to (null: none). The main window gates every callback: without
// it, or once the main window is closing (IsMainWindowClosing), a callback does nothing.
void SetUrlCatcherWindows(MainWindowPort* mainWindow, MainWindowPort* recordingModes);

// ---- callbacks of a provider: -1 for a null argument, else 0 ----
int PacketCatcherStartCallBack(const std::int32_t* code);
int PacketCatcherStopCallBack(const std::int32_t* code);
int SelectAdapterStartCallBack(const std::int32_t* code);
int SelectAdapterStopCallBack(const std::int32_t* code);
int AdapterInfoCallBack(const AdapterRecord* first);

// The signatures a provider's entry points would have.
using PacketCatcherResultCallBack = int (*)(const std::int32_t* code);
using PacketCatcherAdapterCallBack = int (*)(const AdapterRecord* first);
using PacketCatcherStartCaptureUrlFn = int (*)(UrlCatcherOptions* options, PacketCatcherResultCallBack started);
using PacketCatcherCancelCaptureUrlFn = int (*)(PacketCatcherResultCallBack stopped);
using PacketCatcherStartSelectAdapterFn = int (*)(PacketCatcherResultCallBack started, PacketCatcherAdapterCallBack adapters);
using PacketCatcherStopSelectAdapterFn = int (*)(PacketCatcherResultCallBack stopped);
using PacketCatcherSetOptionFn = int (*)(UrlCatcherOptions* options);

// Hands g_UrlCatcherOptions to the set-option entry point; the missing-pointer message when it
// is unbound. The Set Filters dialog's OK.
void SetPacketCatcherOptions();

// The captured-URL list of the main window.
class CapturedUrlList {
public:
    virtual ~CapturedUrlList() = default;
    virtual void InsertRow(int index, const std::vector<std::string>& texts) = 0;
    virtual std::vector<int> SelectedRows() = 0;
    virtual std::string CellText(int row, int column) = 0;
    virtual void SelectAll() = 0;
    virtual void DeleteAllItems() = 0;
};

// What the commands need of the main window beyond MainView.
class UrlCatcherHost {
public:
    virtual ~UrlCatcherHost() = default;
    // (Re)starts, or kills, the main window's timer 203.
    virtual void StartTimer(int id, int milliseconds) = 0;
    virtual void StopTimer(int id) = 0;
    virtual void ClearAutomaticStart() = 0;
    // The URL Finder, modal: the chosen URL, or nothing when cancelled.
    virtual std::optional<std::string> RunUrlFinderDialog() = 0;
    // The Set Filters dialog, modal.
    virtual void RunSetFiltersDialog() = 0;
    // CQel_GuiDlg::AddSource.
    virtual void AddSource(const std::string& text) = 0;
    virtual void SetMenuCheck(int commandId, bool checked) = 0;
    // The captured-URL list; null when the window has none.
    virtual CapturedUrlList* CapturedList() = 0;
    virtual void CopyToClipboard(const std::string& text) = 0;
};

// Command ids.
inline constexpr int ID_CAUGHT_URLS_COPY = 32817;
inline constexpr int ID_LOAD_URLFINDER = 32834;
inline constexpr int ID_CAUGHT_URLS_CLEAR = 32837;
inline constexpr int ID_OPTIONS_SETFILTERS = 32855;
inline constexpr int ID_OPTIONS_REMOVEDUPLICATES = 32856;
inline constexpr int ID_OPTIONS_ONLYSCANTHISPC = 32857;
inline constexpr int ID_URLS_SELECTALL = 32858;
inline constexpr int ID_URLS_PLAY = 32859;

// The main dialog's URL-catcher commands and message handlers (GUI thread).
class UrlCatcherCommands {
public:
    UrlCatcherCommands(MainView& view, UrlCatcherHost& host) : view_(view), host_(host) {}

    // A command id of the table above: true when it was one.
    bool OnCommand(int id);

    void OnCheckAdapters();        // UM_CHECK_ADAPTERS
    void OnStopDetectAdapters();   // UM_STOP_DETECT_ADAPTERS and timer 203
    void OnStartUrlCatcher();      // UM_START_URL_CATCHER
    void OnStartPacketCatcherResult(int code);  // UM_PACKET_CATCHER_START_RESULT (code in wParam)
    void OnStopPacketCatcherResult(int code);   // UM_PACKET_CATCHER_STOP_RESULT
    void OnCapturedUrl();          // UM_CAPTURED_URL

    void StartDetectAdapters();
    void StopDetectAdapters();
    void StartUrlCatcher();
    void StopUrlCatcher();

    void OnOpenUrlFinder();
    void OnSetUrlFilters();
    void OnRemoveDuplicates();
    void OnOnlyScanThisPc();
    void OnCopyUrlstoClipboard();
    void OnSelectAllUrls();
    void OnPlaySelectedUrl();
    void OnClearCapturedUrls();

private:
    MainView& view_;
    UrlCatcherHost& host_;
};
