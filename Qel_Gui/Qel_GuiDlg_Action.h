// The main window's actions: the engine binding, the engine's reports, the download jobs and the
// source loading, joined to the window. The window (CQel_GuiDlg) asks through MainDialogActions;
// the download road sees the window as a MainView; the engine callbacks reach it through the
// window's message port, from any thread; the dialogs post and send through MessagePoster.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlarmScheduler.h"
#include "ConversionJobs.h"
#include "DownloadJobs.h"
#include "EngineBinding.h"
#include "EngineCallbacks.h"
#include "MainDialogActions.h"
#include "MainView.h"
#include "LinkListActions.h"
#include "MessagePoster.h"
#include "Schedules.h"
#include "SourceLoading.h"
#include "UrlCatcher.h"

class CQel_GuiDlg;
class CRecordingsWindow;
class CRecordingModesDlg;
class CLinkListPage;
class WindowMessagePort;

// One object stands behind seven interfaces, so the schedule handlers, the URL catcher and the
// link pages each see just the base they need, while their state meets in the private members.
// Those members are built from top to bottom and destroyed from bottom to top. Several keep
// references to earlier ones, which makes their declaration order part of the design.
class CQel_GuiDlg_Action : public MainDialogActions,
                           public MainView,
                           public MainWindowPort,
                           public MessagePoster,
                           public LinkPagesHost,
                           public ScheduleLink,
                           public UrlCatcherHost {
public:
    // The window is kept by reference, so it must outlive this object.
    explicit CQel_GuiDlg_Action(CQel_GuiDlg& dialog);
    ~CQel_GuiDlg_Action() override;

    // ---- MainDialogActions ----
    void LoadMPlayMod() override;
    // Inside this class the name hides the free function of Schedules.h; reaching that one from a
    // member takes a leading `::`.
    void BuildStartRecord() override;
    void RepeatParmsFromSettings() override;
    int LoadQelCore() override;
    void CreateRecordingsWindows() override;
    void DestroyRecordingsWindows() override;
    void ForwardToActivePage(unsigned id) override;
    void ShowPreferences() override;
    void ShowAboutDialog() override;
    void AutoRecordChanged() override;
    void OnAdapterDetectTimeout() override;
    void StopAlarmScheduler() override;
    void OnStartRipping() override;
    void ShowBatchConvert() override;
    void OnLoadUrl() override;
    void OnLoadFiles() override;
    void OnLoadXmRadio() override;
    void OnStartButton() override;
    void ShowDownloadSettings() override;
    void ShowFileDownloadDialog() override;
    bool OnCommand(int id) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    void OnReset() override;
    void OnStop() override;
    bool IsAutomaticStart() override;
    void SetClosing() override;
    void EndCore() override;

    // ---- MainView ----
    int GetRunState() const override;
    void SetRunState(int state) override;
    void RefreshControls() override;
    void SetStatusText(const std::string& text) override;
    void SetFileInfoText(const std::string& text) override;
    void SetCaption(const std::string& text) override;
    void Repaint() override;
    void SetPromptCountdown(int periods) override;
    void ShowProgressBar(bool show) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int position) override;
    void SetScheduleStopTimer(std::uint64_t milliseconds) override;
    void PostPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Unlike PostPrivateMessage this hands back a result. ScheduleArrived relies on the order: it
    // requests the file information through this call and sets the job's autoStart once the call
    // has returned.
    long SendPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool RunDownloadDialog(const SourceRecord& probed) override;
    std::optional<std::string> RunLoadDialog() override;
    std::optional<std::string> RunRecordXmOnlineDialog() override;
    std::vector<std::string> RunOpenFilesDialog(const std::string& filter, const std::string& startFolder) override;
    std::optional<std::int32_t> GetHotChannelProductId() override;

    // ---- MainWindowPort (engine threads) and MessagePoster (dialogs) ----
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool Exists() override;
    long Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // ---- LinkPagesHost and ScheduleLink (the Recordings window's link pages) ----
    bool HasMainWindow() override;
    bool StartDownload(const std::string& url, const std::string& fileName, const TimeRange* range) override;
    bool HasRecordingsWindow() override;
    void ShowRecordingsPage(int index) override;
    // Two answers come back: the bool is the return value, and the page's own reply goes out
    // through `result`.
    bool SendToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) override;
    bool RunSetScheduleForLink(const std::string& url, const std::string& fileName) override;
    bool RunSetScheduleForEntry(std::size_t index) override;
    void ScheduleChanged(std::size_t index) override;

    // ---- UrlCatcherHost ----
    void StartTimer(int id, int milliseconds) override;
    void StopTimer(int id) override;
    void ClearAutomaticStart() override;
    std::optional<std::string> RunUrlFinderDialog() override;
    void RunSetFiltersDialog() override;
    void AddSource(const std::string& text) override;
    void SetMenuCheck(int commandId, bool checked) override;
    CapturedUrlList* CapturedList() override;
    void CopyToClipboard(const std::string& text) override;

    // Both accessors lend a member by reference; the caller must not keep it beyond this object's
    // life.
    DownloadJobs& Jobs() { return jobs_; }
    SourceLoader& Loader() { return loader_; }

private:
    void RegisterHandlers();
    void OnCoreOutputInfo();

    CQel_GuiDlg& dialog_;
    // Shared ownership: whoever holds a copy keeps the port alive even after this object is gone,
    // which matters for callbacks arriving from engine threads.
    std::shared_ptr<WindowMessagePort> port_;
    EngineBinding binding_;
    // Declared ahead of the handlers because ScheduleHandlers stores a reference to a DownloadJob
    // and writes autoStart through it.
    DownloadJob job_;
    SourceLoader loader_;
    DownloadJobs jobs_;
    ConversionJobs conversions_;
    CAlarmScheduler alarms_;
    // Built with its default program name, `systemctl`, which is looked up on the PATH when
    // PowerOff runs.
    SystemdPcShutdown shutdown_;
    // Holds references to a job, a source loader, an alarm scheduler and a shutdown object. Keep
    // it below the members of those types: moved above them, it would be destroyed after the
    // objects it refers to.
    ScheduleHandlers schedules_;
    UrlCatcherCommands catcher_;
    // A raw pointer, null at first; destroying this object does not delete the window by itself.
    CRecordingsWindow* recordings_ = nullptr;  // a top-level window: deleted at exit
    CRecordingModesDlg* modes_ = nullptr;
    // Slots 0 and 2 stay null, so test a slot before using it.
    CLinkListPage* linkPages_[5] = {};          // the list pages at their indexes 1, 3 and 4
    // The range starts as 0 to 100, where position 25 is a quarter of the way.
    int progressLower_ = 0;
    int progressUpper_ = 100;
};
