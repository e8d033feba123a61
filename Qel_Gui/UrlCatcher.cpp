#include "UrlCatcher.h"

#include <atomic>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "EngineBinding.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "GuiSettings.h"

#define TRACE_AT __FILE_NAME__, static_cast<unsigned>(__LINE__)

ChosenAdapter g_ChosenAdapter;

namespace {

std::mutex g_adapterLock;                 // guards the kept list and the windows
std::vector<AdapterRecord> g_AdapterList;  // the kept copies
MainWindowPort* g_mainPort = nullptr;
MainWindowPort* g_modesPort = nullptr;

template <typename Fn>
Fn Slot(UrlCatcherSlot slot) {
    return reinterpret_cast<Fn>(g_QelApi.UrlCatcher[static_cast<int>(slot)]);
}

// True when a callback may act: the main window exists and is not closing.
bool MainWindowAlive() {
    if (IsMainWindowClosing()) return false;
    std::lock_guard<std::mutex> lock(g_adapterLock);
    return g_mainPort != nullptr && g_mainPort->Exists();
}

void PostToRecordingModes(unsigned message) {
    std::lock_guard<std::mutex> lock(g_adapterLock);
    if (g_modesPort != nullptr && g_modesPort->Exists()) g_modesPort->Post(message, 0, 0);
}

void CopyText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

int AdapterState() { return std::atomic_ref<int>(g_AdapterDetectState).load(); }
void SetAdapterState(int state) { std::atomic_ref<int>(g_AdapterDetectState).store(state); }

std::vector<AdapterRecord> KeptAdapterList() {
    std::lock_guard<std::mutex> lock(g_adapterLock);
    return g_AdapterList;
}

void ResetUrlCatcher() {
    std::lock_guard<std::mutex> lock(g_adapterLock);
    g_AdapterList.clear();
    g_ChosenAdapter = ChosenAdapter{};
    g_mainPort = nullptr;
    g_modesPort = nullptr;
}

void SetUrlCatcherWindows(MainWindowPort* mainWindow, MainWindowPort* recordingModes) {
    std::lock_guard<std::mutex> lock(g_adapterLock);
    g_mainPort = mainWindow;
    g_modesPort = recordingModes;
}

// ---------------------------------------------------------------- callbacks

int PacketCatcherStartCallBack(const std::int32_t* code) {
    if (code == nullptr) return -1;
    if (!MainWindowAlive()) return 0;
    if (*code == 0)
        UiTrace(-1, "Start URL Catcher successfully.");
    else
        UiTrace(-1, "Failed to start URL Catcher. error code:%d", static_cast<int>(*code));
    return 0;
}

int PacketCatcherStopCallBack(const std::int32_t* code) {
    if (code == nullptr) return -1;
    if (!MainWindowAlive()) return 0;
    if (*code == 0)
        UiTrace(-1, "Stop URL Catcher successfully.");
    else
        UiTrace(-1, "Failed to stop URL Catcher. error code:%d", static_cast<int>(*code));
    return 0;
}

int SelectAdapterStartCallBack(const std::int32_t* code) {
    if (code == nullptr) return -1;
    if (!MainWindowAlive()) return 0;
    if (*code == 0) {
        SetAdapterState(kAdapterDetecting);
        UiTrace(-1, "Start detecting adapters successfully.");
    } else {
        SetAdapterState(kAdapterError);
        UiTrace(-1, "Failed to start detecting adapters. error code:%d", static_cast<int>(*code));
    }
    PostToRecordingModes(UM_ADAPTER_STATE_CHANGED);
    return 0;
}

int SelectAdapterStopCallBack(const std::int32_t* code) {
    if (code == nullptr) return -1;
    if (!MainWindowAlive()) return 0;
    if (*code == 0) {
        SetAdapterState(kAdapterIdle);
        UiTrace(-1, "Stop detecting adapters successfully.");
    } else {
        SetAdapterState(kAdapterError);
        UiTrace(-1, "Failed to Stop detecting adapters. error code:%d", static_cast<int>(*code));
    }
    PostToRecordingModes(UM_ADAPTER_STATE_CHANGED);
    return 0;
}

int AdapterInfoCallBack(const AdapterRecord* first) {
    if (first == nullptr) return -1;
    if (!MainWindowAlive()) return 0;
    std::vector<AdapterRecord> fresh;
    try {
        for (const AdapterRecord* record = first; record != nullptr; record = record->next) {
            fresh.push_back(*record);
            fresh.back().next = nullptr;
        }
    } catch (const std::bad_alloc&) {
        UiTrace(-1, "Failed to copy adapter's information from Core. ");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(g_adapterLock);
        if (fresh.size() == g_AdapterList.size()) {
            // The same adapters: refresh the kept nodes in place.
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                AdapterRecord& kept = g_AdapterList[i];
                std::memcpy(kept.name, fresh[i].name, sizeof kept.name);
                std::memcpy(kept.description, fresh[i].description, sizeof kept.description);
                kept.counter520 = fresh[i].counter520;
                kept.counter524 = fresh[i].counter524;
                kept.traffic = fresh[i].traffic;
                kept.counter536 = fresh[i].counter536;
                kept.counter548 = fresh[i].counter548;
                kept.counter552 = fresh[i].counter552;
                std::memcpy(kept.address, fresh[i].address, sizeof kept.address);
            }
        } else {
            g_AdapterList.swap(fresh);
        }
    }
    PostToRecordingModes(UM_ADAPTER_LIST_CHANGED);
    return 0;
}

void SetPacketCatcherOptions() {
    auto setOption = Slot<PacketCatcherSetOptionFn>(UrlCatcherSlot::kSetOption);
    if (!RequireEntryPoint(setOption, kFpPacketCatcherSetOption)) return;
    setOption(&g_UrlCatcherOptions);
}

// ---------------------------------------------------------------- commands

bool UrlCatcherCommands::OnCommand(int id) {
    switch (id) {
        case ID_LOAD_URLFINDER: OnOpenUrlFinder(); return true;
        case ID_OPTIONS_SETFILTERS: OnSetUrlFilters(); return true;
        case ID_OPTIONS_REMOVEDUPLICATES: OnRemoveDuplicates(); return true;
        case ID_OPTIONS_ONLYSCANTHISPC: OnOnlyScanThisPc(); return true;
        case ID_CAUGHT_URLS_COPY: OnCopyUrlstoClipboard(); return true;
        case ID_URLS_SELECTALL: OnSelectAllUrls(); return true;
        case ID_URLS_PLAY: OnPlaySelectedUrl(); return true;
        case ID_CAUGHT_URLS_CLEAR: OnClearCapturedUrls(); return true;
        default: return false;
    }
}

void UrlCatcherCommands::OnCheckAdapters() {
    StopUrlCatcher();
    StartDetectAdapters();
    host_.StopTimer(kAdapterDetectTimer);
    host_.StartTimer(kAdapterDetectTimer, kAdapterDetectMilliseconds);
    view_.SetFileInfoText("Checking Adapters...");
    view_.SetStatusText("This could take up to 30 secs. Please wait...");
    view_.Repaint();
}

void UrlCatcherCommands::OnStopDetectAdapters() {
    host_.StopTimer(kAdapterDetectTimer);
    StopDetectAdapters();
    view_.Repaint();
}

void UrlCatcherCommands::OnStartUrlCatcher() { StartUrlCatcher(); }

void UrlCatcherCommands::StartDetectAdapters() {
    const int state = AdapterState();
    if (state == kAdapterStarting || state == kAdapterDetecting) return;
    UiTrace(4, "Key: StartDetectAdapters enter. %s(%u)", TRACE_AT);
    auto start = Slot<PacketCatcherStartSelectAdapterFn>(UrlCatcherSlot::kStartSelectAdapter);
    if (!RequireEntryPoint(start, kFpPacketCatcherStartSelectAdapter)) return;
    SetAdapterState(kAdapterStarting);
    if (start(&SelectAdapterStartCallBack, &AdapterInfoCallBack) != 0)
        ShowAppMessage("Failure in starting adapter's auto detecting system. ");
}

void UrlCatcherCommands::StopDetectAdapters() {
    const int state = AdapterState();
    if (state != kAdapterDetecting && state != kAdapterSelected) return;
    UiTrace(4, "Key: StopDetectAdapters enter. %s(%u)", TRACE_AT);
    auto stop = Slot<PacketCatcherStopSelectAdapterFn>(UrlCatcherSlot::kStopSelectAdapter);
    if (!RequireEntryPoint(stop, kFpPacketCatcherStopSelectAdapter)) return;
    SetAdapterState(kAdapterStopping);
    if (stop(&SelectAdapterStopCallBack) != 0) ShowAppMessage("Failure in stopping adapter's auto detecting system. ");
}

void UrlCatcherCommands::StartUrlCatcher() {
    UiTrace(4, "Key: StartUrlCatcher enter. %s(%u)", TRACE_AT);
    auto start = Slot<PacketCatcherStartCaptureUrlFn>(UrlCatcherSlot::kStartCaptureUrl);
    if (!RequireEntryPoint(start, kFpPacketCatcherStartCaptureUrl)) return;
    UrlCatcherOptions& options = g_UrlCatcherOptions;
    options.reserved = 0;
    options.allAdapters = g_SelectedAdapterIndex < 1 ? 1 : 0;
    CopyText(options.adapterText, sizeof options.adapterText, g_ChosenAdapter.name);
    options.otherComputers = 0;
    CopyUrlTypeFilters();
    const int result = start(&options, &PacketCatcherStartCallBack);
    if ((result & 0xff) != 0) {
        ShowAppMessage("Failure in starting the process! Error code: %d\r\n", result & 0xff);
        return;
    }
    UiTrace(4, "Starting URL Catcher. ");
}

void UrlCatcherCommands::StopUrlCatcher() {
    UiTrace(4, "Key: StopUrlCatcher enter. %s(%u)", TRACE_AT);
    auto cancel = Slot<PacketCatcherCancelCaptureUrlFn>(UrlCatcherSlot::kCancelCaptureUrl);
    if (!RequireEntryPoint(cancel, kFpPacketCatcherCancelCaptureUrl)) return;
    if (cancel(&PacketCatcherStopCallBack) != 0) ShowAppMessage("Failure in stopping URL Catcher. ");
}

void UrlCatcherCommands::OnStartPacketCatcherResult(int code) {
    UiTrace(4, "Key: OnStartPacketCatcherResult enter . %s(%u)", TRACE_AT);
    if (code != 0) {
        const std::string reason = GetEngineErrorText(code);
        if (!reason.empty())
            ShowAppMessage("Failure in starting the process! error reason: %s. \r\n", reason.c_str());
        else
            ShowAppMessage("Failure in starting the process! result code: %d. \r\n", code);
        view_.SetStatusText("Press 'Load' or drag the ready files to the interface! \r\n");
        g_UrlCatcherState = kUrlCatcherStopped;
    } else {
        g_UrlCatcherState = kUrlCatcherRunning;
    }
    view_.RefreshControls();
}

void UrlCatcherCommands::OnStopPacketCatcherResult(int code) {
    UiTrace(4, "Key: OnStopPacketCatcherResult enter . %s(%u)", TRACE_AT);
    if (code != 0) {
        const std::string reason = GetEngineErrorText(code);
        if (!reason.empty())
            ShowAppMessage("Failure in stopping the process! error reason: %s. \r\n", reason.c_str());
        else
            ShowAppMessage("Failure in stopping the process! result code: %d. \r\n", code);
        view_.SetStatusText("Press 'Load' or drag the ready files to the interface! \r\n");
        g_UrlCatcherState = kUrlCatcherRunning;
    } else {
        g_UrlCatcherState = kUrlCatcherStopped;
    }
    view_.RefreshControls();
}

void UrlCatcherCommands::OnCapturedUrl() {
    if (g_CapturedUrls.empty()) return;
    const CapturedUrl& last = g_CapturedUrls.back();
    const std::string url(last.url, strnlen(last.url, sizeof last.url));
    if (url.empty()) return;
    CapturedUrlList* list = host_.CapturedList();
    if (list == nullptr) return;
    const std::time_t when = last.captureTime;
    std::tm local{};
    localtime_r(&when, &local);
    char time[32];
    std::snprintf(time, sizeof time, "%02d/%02d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
    list->InsertRow(0, {url, std::string(last.fileName, strnlen(last.fileName, sizeof last.fileName)), time});
}

void UrlCatcherCommands::OnOpenUrlFinder() {
    UiTrace(4, "Key: OnOpenUrlFinder enter . %s(%u)", TRACE_AT);
    StartUrlCatcher();
    host_.ClearAutomaticStart();
    if (g_QelApi.SetLogParams) g_QelApi.SetLogParams(&g_GuiSettings.LogParams);
    g_SourceList.clear();
    g_ParsedUrls.clear();
    if (std::optional<std::string> url = host_.RunUrlFinderDialog()) {
        host_.AddSource(*url);
        if (!g_SourceList.empty()) view_.PostPrivateMessage(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
    }
    StopUrlCatcher();
}

void UrlCatcherCommands::OnSetUrlFilters() {
    UiTrace(4, "Key: OnSetUrlFilters enter . %s(%u)", TRACE_AT);
    host_.RunSetFiltersDialog();
}

void UrlCatcherCommands::OnRemoveDuplicates() {
    UiTrace(4, "Key: OnRemoveDuplicates enter . %s(%u)", TRACE_AT);
    g_GuiSettings.RemoveDuplicates = g_GuiSettings.RemoveDuplicates ? 0 : 1;
    host_.SetMenuCheck(ID_OPTIONS_REMOVEDUPLICATES, g_GuiSettings.RemoveDuplicates != 0);
}

void UrlCatcherCommands::OnOnlyScanThisPc() {
    UiTrace(4, "Key: OnOnlyScanThisPc enter . %s(%u)", TRACE_AT);
    g_GuiSettings.OnlyScanThisPC = g_GuiSettings.OnlyScanThisPC ? 0 : 1;
    host_.SetMenuCheck(ID_OPTIONS_ONLYSCANTHISPC, g_GuiSettings.OnlyScanThisPC != 0);
    g_UrlCatcherOptions.otherComputers = g_GuiSettings.OnlyScanThisPC ? 0 : 1;
}

void UrlCatcherCommands::OnCopyUrlstoClipboard() {
    UiTrace(4, "Key: OnCopyUrlstoClipboard enter . %s(%u)", TRACE_AT);
    CapturedUrlList* list = host_.CapturedList();
    if (list == nullptr) return;
    std::string text;
    for (int row : list->SelectedRows()) {
        if (!text.empty()) text += "\n";
        text += list->CellText(row, 0);
    }
    if (!text.empty()) host_.CopyToClipboard(text);
}

void UrlCatcherCommands::OnSelectAllUrls() {
    UiTrace(4, "Key: OnSelectAllUrls enter . %s(%u)", TRACE_AT);
    if (CapturedUrlList* list = host_.CapturedList()) list->SelectAll();
}

void UrlCatcherCommands::OnPlaySelectedUrl() {
    UiTrace(4, "Key: OnPlaySelectedUrl enter . %s(%u)", TRACE_AT);
    CapturedUrlList* list = host_.CapturedList();
    if (list == nullptr) return;
    const std::vector<int> rows = list->SelectedRows();
    if (rows.empty()) return;
    const std::string url = list->CellText(rows.front(), 0);
    constexpr int kShowNormal = 1;
    if (!url.empty()) OpenInShell(url.c_str(), kShowNormal);
}

void UrlCatcherCommands::OnClearCapturedUrls() {
    UiTrace(4, "Key: OnClearCapturedUrls enter . %s(%u)", TRACE_AT);
    if (CapturedUrlList* list = host_.CapturedList()) list->DeleteAllItems();
    g_CapturedUrls.clear();
}
