/*
 * Connects the main window to the objects that load sources, run downloads and conversions, keep
 * schedules and catch URLs. Commands of the window come in through the action methods and are
 * handed to one of these objects, which call back through the view and host methods here to change
 * the window or run a dialog. Results of the engine arrive as UM_ messages, whose handlers fetch
 * the kept result and pass it on. The loading, download, conversion and schedule objects share one
 * job_ record, and the run state is the global g_RunState. The Recordings windows exist only
 * between CreateRecordingsWindows and DestroyRecordingsWindows, so methods that reach them check
 * for null first.
 */
#include "Qel_GuiDlg_Action.h"

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "AppCommandLine.h"
#include "DownloadSettingsDlg.h"
#include "FileDialogs.h"
#include "FileDownloadDlg.h"
#include "GlobalLists.h"
#include "GuiHelpers.h"
#include "GuiMessages.h"
#include "Qel_GuiDlg.h"
#include "RunState.h"
#include "WindowMessagePort.h"
#include "LoadDlg.h"
#include "MainDialogLogic.h"
#include "BatchConvertDlg.h"
#include "CapturedLinksPage.h"
#include "ConvertDlg.h"
#include "FileDownloadPage.h"
#include "PreferencesDlg.h"
#include "RecordingModesDlg.h"
#include "RecordingsWindow.h"
#include "SavedLinksPage.h"
#include "SchedulersPage.h"
#include "SetScheduleDlg.h"
#include "SmallDialogs.h"
#include "UrlFinderDlg.h"
#include "GuiSettings.h"

namespace {

constexpr int kStopRecordingChannel0 = 32839;
constexpr int kExitRecordingSession = 32840;
// One of the window's timers 200 to 203; SetScheduleStopTimer restarts it.
constexpr int kScheduleStopTimer = 202;
constexpr int kScheduleCommand = 32809;
constexpr int kScheduleRecordingCommand = 32825;
// Bounds for indexing linkPages_. Index 2 lies inside them but gets no entry, because the file
// download page is reached through the Recordings window instead.
constexpr int kFirstLinkPage = 1;
constexpr int kLastLinkPage = 4;

// "Name|*.a;*.b|Name|*.c||" as the toolkit's wildcard: the same pairs without the closing bars.
wxString Wildcard(const std::string& filter) {
    // For example "Media|*.mp3;*.wav||" becomes "Media|*.mp3;*.wav". The toolkit expects pairs of
    // description and pattern, and closing bars would add empty parts that belong to no pair. A
    // filter made only of bars ends up empty.
    std::string w = filter;
    while (!w.empty() && w.back() == '|') w.pop_back();
    return wxString::FromUTF8(w);
}

}  // namespace

// job_ and loader_ are handed on to the objects after them, so the class has to declare them
// first: C++ builds members in the order of their declaration, whatever the order of this list.
CQel_GuiDlg_Action::CQel_GuiDlg_Action(CQel_GuiDlg& dialog)
    : dialog_(dialog),
      port_(dialog.GetPort()),
      loader_(*this, job_, &g_StreamReaderApi),
      jobs_(*this, job_, loader_),
      conversions_(*this, job_, loader_, jobs_),
      schedules_(*this, job_, loader_, alarms_, *this, shutdown_),
      catcher_(*this, *this) {
    ClearEngineCallbackState();
    // From here on other code reaches the window through this object. The pointer is a plain one,
    // so the destructor has to withdraw it.
    SetMainWindowPort(this);
    // The conversion object shows its dialogs through these callbacks and so needs to know nothing
    // of the window. The clip and the first source are borrowed: they must stay valid until
    // DoModal returns.
    conversions_.SetConvertDialogRunner([this](ClipInfoBlock& clip, std::size_t count, const SourceRecord& first) {
        CConvertDlg dlg(&dialog_, clip, count, &first, this);
        dlg.DoModal();
    });
    conversions_.SetBatchDialogRunner([this] {
        CBatchConvertDlg dlg(&dialog_, this);
        dlg.DoModal();
    });
    RegisterHandlers();
}

// The body runs before any member is destroyed, so the alarms are stopped and the global pointers
// to this object withdrawn while the objects they lead to still exist. The Recordings windows are
// not freed here; DestroyRecordingsWindows does that.
CQel_GuiDlg_Action::~CQel_GuiDlg_Action() {
    alarms_.Stop();
    SetUrlCatcherWindows(nullptr, nullptr);
    SetMainWindowPort(nullptr);
}

void CQel_GuiDlg_Action::RegisterHandlers() {
    // Wraps a handler without a result into one that answers 0, so Send gives 0 for each message
    // registered here. The lambdas capture this object and must not be called after it has gone.
    auto on = [this](unsigned message, std::function<void(std::uintptr_t, std::intptr_t)> run) {
        dialog_.SetMessageHandler(message, [run = std::move(run)](std::uintptr_t w, std::intptr_t l) {
            run(w, l);
            return 0L;
        });
    };
    on(UM_CORE_OUTPUT_INFO, [this](std::uintptr_t, std::intptr_t) { OnCoreOutputInfo(); });
    on(UM_GET_DOWNLOAD_FILE_INFO, [this](std::uintptr_t, std::intptr_t) { jobs_.GetDownloadFileInformation(); });
    // The message itself carries no result. It is fetched into a block that lives only until this
    // handler returns, so the receiver must copy what it wants to keep. The other handlers that
    // call a Kept function work the same way.
    on(UM_LOAD_DOWNLOAD_FILE_RESULT, [this](std::uintptr_t, std::intptr_t) {
        auto result = std::make_unique<DownloadLoadResult>();
        KeptDownloadLoadResult(result.get());
        jobs_.OnLoadDownloadFileResult(*result);
    });
    on(UM_START_TRANS_DOWNLOADING, [this](std::uintptr_t w, std::intptr_t) { jobs_.OnStartTransDownloading(w); });
    on(UM_START_FILEDOWNLOAD_RESULT, [this](std::uintptr_t, std::intptr_t) {
        auto result = std::make_unique<JobStartResult>();
        KeptDownloadStartResult(result.get());
        jobs_.OnStartFiledownloadResult(*result);
    });
    // Both parameters go on unchanged, next to the status fetched here.
    on(UM_PROGRESS_DOWNLOADING, [this](std::uintptr_t w, std::intptr_t l) {
        auto status = std::make_unique<DownloadStatus>();
        KeptDownloadStatus(status.get());
        jobs_.OnProgressDownloading(w, l, *status);
    });
    on(UM_DOWNLOAD_CURRENT_INFO, [this](std::uintptr_t, std::intptr_t) {
        auto info = std::make_unique<CodeInfo>();
        KeptDownloadCurrentInfo(info.get());
        jobs_.OnDownloadCurrentInfo(*info);
    });
    on(UM_STOP_FILEDOWNLOAD_RESULT, [this](std::uintptr_t, std::intptr_t) {
        auto result = std::make_unique<JobStopResult>();
        KeptDownloadStopResult(result.get());
        jobs_.OnStopFiledownloadResult(*result);
    });
    on(UM_STOP_RECORDING, [this](std::uintptr_t w, std::intptr_t l) { jobs_.OnStopRecording(w, l); });
    on(UM_ADD_INPUT_FILES, [this](std::uintptr_t w, std::intptr_t) { loader_.OnAddInputFiles(w); });
    on(UM_SET_SCHEDULE, [this](std::uintptr_t, std::intptr_t) { schedules_.SetSchedule(); });
    // The parameter is the index of the changed schedule entry, as ScheduleChanged posts it. The
    // schedule is updated first, so page 4 is told only when the new state is in place. The answer
    // of the page is not needed.
    on(UM_SET_SCHEDULE_PLUS, [this](std::uintptr_t w, std::intptr_t) {
        schedules_.SetSchedulePlus(w);
        long ignored = 0;
        SendToPage(kLastLinkPage, UM_SET_SCHEDULE_PLUS, w, 0, &ignored);
    });
    on(UM_SCHEDULE_ARRIVED, [this](std::uintptr_t w, std::intptr_t l) { schedules_.ScheduleArrived(w, l); });
    on(UM_SHUTDOWN_PC, [this](std::uintptr_t, std::intptr_t) { schedules_.OnShutdownPC(); });
    on(UM_CHECK_ADAPTERS, [this](std::uintptr_t, std::intptr_t) { catcher_.OnCheckAdapters(); });
    on(UM_STOP_DETECT_ADAPTERS, [this](std::uintptr_t, std::intptr_t) { catcher_.OnStopDetectAdapters(); });
    on(UM_START_URL_CATCHER, [this](std::uintptr_t, std::intptr_t) { catcher_.OnStartUrlCatcher(); });
    // The result code travels in the unsigned parameter. The cast to int gives a negative code
    // back: -1 arrives as the largest unsigned value and becomes -1 again.
    on(UM_PACKET_CATCHER_START_RESULT,
       [this](std::uintptr_t w, std::intptr_t) { catcher_.OnStartPacketCatcherResult(static_cast<int>(w)); });
    on(UM_PACKET_CATCHER_STOP_RESULT,
       [this](std::uintptr_t w, std::intptr_t) { catcher_.OnStopPacketCatcherResult(static_cast<int>(w)); });
    // The catcher takes in the captured URL before page 1 is told, so the page finds it already
    // handled.
    on(UM_CAPTURED_URL, [this](std::uintptr_t, std::intptr_t) {
        catcher_.OnCapturedUrl();
        long ignored = 0;
        SendToPage(kFirstLinkPage, UM_CAPTURED_URL, 0, 0, &ignored);
    });
    on(UM_START_TRANSCODING, [this](std::uintptr_t w, std::intptr_t) { conversions_.OnStartTransCoding(w); });
    on(UM_RESCAN_INPUT_FOLDER, [this](std::uintptr_t, std::intptr_t) { conversions_.OnRescanInputFolder(); });
    on(UM_GET_MEDIA_FILE_INFO, [this](std::uintptr_t, std::intptr_t) { conversions_.GetMediaFileInfo(); });
    on(UM_LOAD_FILE_RESULT, [this](std::uintptr_t, std::intptr_t) {
        auto result = std::make_unique<TransLoadResult>();
        KeptTransLoadResult(result.get());
        conversions_.OnLoadFileResult(*result);
    });
    on(UM_START_FILETRANS_RESULT, [this](std::uintptr_t, std::intptr_t) {
        auto result = std::make_unique<JobStartResult>();
        KeptTransStartResult(result.get());
        conversions_.OnStartFiletransResult(*result);
    });
    on(UM_STOP_FILETRANS_RESULT, [this](std::uintptr_t, std::intptr_t) {
        auto result = std::make_unique<JobStopResult>();
        KeptTransStopResult(result.get());
        conversions_.OnStopFiletransResult(*result);
    });
    on(UM_TRANSCODE_PROGRESS, [this](std::uintptr_t w, std::intptr_t l) {
        auto status = std::make_unique<TransStatus>();
        KeptTransStatus(status.get());
        conversions_.OnTranscodeProgress(w, l, *status);
    });
    on(UM_TRANSCODE_CURRENT_INFO, [this](std::uintptr_t, std::intptr_t) {
        auto info = std::make_unique<CodeInfo>();
        KeptTransCurrentInfo(info.get());
        conversions_.OnTranscodeCurrentInfo(*info);
    });
    // The request is answered by the callback, which gets the host and fills in the user name and
    // password. As handlers run on the GUI thread, it can open a modal dialog there. Returning
    // false declines the request.
    on(UM_GET_AUTH_INFO, [this](std::uintptr_t, std::intptr_t) {
        HandleCredentialRequest([this](const std::string& host, std::string* user, std::string* password) {
            if (g_CommandLineQuit != 0) {
                // Nobody is there to answer: the request is declined and the reason told.
                ShowAppMessage("%s asks for a user name and a password; an unattended run cannot answer. \r\n",
                               host.c_str());
                return false;
            }
            return AskUserPassword(&dialog_, host, user, password);
        });
    });
}

// Runs when the start-up report of the engine has arrived. The window is told first, which enables
// Load, and only then are sources from the command line taken up.
void CQel_GuiDlg_Action::OnCoreOutputInfo() {
    const CoreOutputInfoSteps steps = CoreOutputInfo();
    dialog_.OnEngineReported();
    if (steps.addCommandLineSources) {
        // If the output folder cannot be made, no source is added. Both command line lists are
        // emptied in either case, so a further report cannot add the same sources twice.
        if (MakeCommandLineOutputFolder(g_GuiSettings)) loader_.AddCommandLineSources(g_CommandLineFolders);
        g_CommandLineSources.clear();
        g_CommandLineFolders.clear();
        // The file information is asked for by a posted message, which is handled after this
        // method has returned; autoStart is therefore already set when the work begins, although
        // it is set after the Post.
        if (!g_SourceList.empty()) {
            dialog_.Post(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
            job_.autoStart = 1;
        } else if (NoteUnattendedJobEnd(true)) {
            dialog_.Post(UM_CLOSE_APP, 0, 0);  // nothing of the command line could be loaded
        }
    }
    dialog_.Refresh();
}

// ---------------------------------------------------------------- MainDialogActions

void CQel_GuiDlg_Action::LoadMPlayMod() { binding_.LoadMPlayMod(); }
void CQel_GuiDlg_Action::BuildStartRecord() { binding_.BuildStartRecord(); }
// The leading colons reach the free function. Without them the name would find this method, which
// takes no argument.
void CQel_GuiDlg_Action::RepeatParmsFromSettings() { ::RepeatParmsFromSettings(g_GuiSettings); }

void CQel_GuiDlg_Action::CreateRecordingsWindows() {
    // Posted and not called, so the schedule is set up only after this method has returned and the
    // windows below exist.
    if (g_GuiSettings.SetSchedule != 0) dialog_.Post(UM_SET_SCHEDULE, 0, 0);
    RecordingsPageLinks links;
    links.mainWindow = this;
    links.mainLink = &dialog_;
    recordings_ = new CRecordingsWindow(&dialog_, links);  // a top-level window, deleted at exit
    // The pages become children of this window, so the Recordings window has to be created before
    // them. The toolkit deletes them together with it.
    wxWindow* parent = recordings_->PageParent();
    auto* captured = new CCapturedLinks(parent, *this);
    auto* download = new CFileDownloadPage(parent, *this);
    auto* saved = new CSavedLinks(parent, *this, *this);
    auto* schedulers = new CSchedulersPage(parent, *this, *this);
    // Each index must match the number given to SetPage below, since SendToPage and
    // ForwardToActivePage use the same number for both. These pointers do not own the pages.
    linkPages_[1] = captured;
    linkPages_[3] = saved;
    linkPages_[4] = schedulers;
    recordings_->SetPage(1, captured, captured->Caption());
    recordings_->SetPage(2, download, download->Caption());
    recordings_->SetPage(3, saved, saved->Caption());
    recordings_->SetPage(4, schedulers, schedulers->Caption());
    modes_ = new CRecordingModesDlg(&dialog_, this);
    // Set last, so the catcher gets its window only when the pages that show captured URLs are
    // there.
    SetUrlCatcherWindows(this, nullptr);
}

void CQel_GuiDlg_Action::DestroyRecordingsWindows() {
    // The catcher loses its window first, so it cannot report into windows that are being deleted.
    SetUrlCatcherWindows(nullptr, nullptr);
    // Deleted at once: the pages write their lists and column widths in their destructors, and
    // the process ends right after the exit path.
    delete modes_;
    modes_ = nullptr;
    // Cleared before the delete, because the pages die with their parent window. While their
    // destructors run, SendToPage then finds null and answers false. A second call of this method
    // is harmless to the pointers, as deleting null does nothing.
    for (CLinkListPage*& page : linkPages_) page = nullptr;
    delete recordings_;
    recordings_ = nullptr;
    FreeRecordingFolders(&g_RecordingFolderList);
}

// Pages 1, 3 and 4 get the message directly through linkPages_. Any other active page goes through
// the Recordings window: with page 2 active the index is in range, but there is no entry, so the
// last line is reached.
void CQel_GuiDlg_Action::ForwardToActivePage(unsigned id) {
    if (recordings_ == nullptr) return;
    const int active = recordings_->GetActivePageIndex();
    if (active >= kFirstLinkPage && active <= kLastLinkPage && linkPages_[active] != nullptr) {
        long ignored = 0;
        linkPages_[active]->OnPageMessage(id, 0, 0, &ignored);
        return;
    }
    recordings_->ForwardToActivePage(id);
}

void CQel_GuiDlg_Action::ShowPreferences() {
    CPreferencesDlg dlg(&dialog_);
    dlg.DoModal();
}

void CQel_GuiDlg_Action::ShowAboutDialog() {
    CAboutDlg dlg;
    dlg.DoModal();
}

void CQel_GuiDlg_Action::AutoRecordChanged() {
    // The modes dialog exists only between the creation and the destruction of the Recordings
    // windows; outside that time the change is dropped.
    if (modes_ != nullptr) modes_->OnAutoRecordChanged();
}

void CQel_GuiDlg_Action::OnAdapterDetectTimeout() { catcher_.OnStopDetectAdapters(); }
void CQel_GuiDlg_Action::StopAlarmScheduler() { alarms_.Stop(); }
void CQel_GuiDlg_Action::OnStartRipping() { conversions_.OnRipping(); }
void CQel_GuiDlg_Action::ShowBatchConvert() { conversions_.OnBatch(); }
int CQel_GuiDlg_Action::LoadQelCore() {
    // Only 1 counts as started. The answer is returned unchanged after the check below, so the
    // caller can still tell the cases apart.
    const int started = binding_.LoadQelCore();
    // An unattended run whose engine cannot start has nothing more to do.
    if (started != 1 && g_HasCommandLineSources == 1 && NoteUnattendedJobEnd(true)) dialog_.Post(UM_CLOSE_APP, 0, 0);
    return started;
}
void CQel_GuiDlg_Action::OnLoadUrl() { loader_.OnLoadUrl(); }
void CQel_GuiDlg_Action::OnLoadFiles() { loader_.OnLoadFiles(); }
void CQel_GuiDlg_Action::OnLoadXmRadio() { loader_.OnLoadXMRadio(); }
void CQel_GuiDlg_Action::OnStartButton() { jobs_.OnStartButton(); }
void CQel_GuiDlg_Action::ShowDownloadSettings() { jobs_.OnStartDownloadingCommand(); }

void CQel_GuiDlg_Action::ShowFileDownloadDialog() {
    CFileDownloadDlg dlg(&dialog_);
    // Cancelling starts nothing. The texts are read from the dialog object after it has closed, so
    // it must stay in scope until the end of the method.
    if (dlg.DoModal() != kIdOk) return;
    // StartDownloadTask answers 1 when the download was started.
    if (StartDownloadTask(dlg.UrlText().c_str(), dlg.FileNameText().c_str(), &dialog_, 0) == 0)
        UiTrace(-1, "Failed to start downloading %s", dlg.UrlText().c_str());
}

// The catcher is asked first and may claim the id. The result tells the caller whether the command
// was handled here; false leaves it to someone else.
bool CQel_GuiDlg_Action::OnCommand(int id) {
    if (catcher_.OnCommand(id)) return true;
    switch (id) {
        // The two schedule commands open the same dialog; this one only leaves a trace line before
        // it falls through.
        case kScheduleCommand:
            UiTrace(-1, "Click 'Set Schedule' menu item. ");
            [[fallthrough]];
        case kScheduleRecordingCommand: {
            CSetScheduleDlg dlg(&dialog_, this);
            dlg.DoModal();
            return true;
        }
        // Counts as handled even when the Recordings window does not exist, so the id is not
        // passed on.
        case kCmdShowRecordings:
            if (recordings_ != nullptr) recordings_->ShowAtPage(-1);
            return true;
        case kStopRecordingChannel0: jobs_.OnStopRecordHotChannel(); return true;
        case kExitRecordingSession: jobs_.OnExitRecording(); return true;
        default: return false;
    }
}

void CQel_GuiDlg_Action::OnDropFiles(const std::vector<std::string>& paths) { loader_.OnDropFiles(paths); }
void CQel_GuiDlg_Action::OnReset() { jobs_.OnReset(); }
void CQel_GuiDlg_Action::OnStop() { jobs_.OnStop(); }
bool CQel_GuiDlg_Action::IsAutomaticStart() { return job_.autoStart != 0; }
void CQel_GuiDlg_Action::SetClosing() { SetMainWindowClosing(); }

void CQel_GuiDlg_Action::EndCore() {
    // The sink is taken away before the engine ends, so whatever is logged during the shutdown no
    // longer goes through it.
    g_LogSink = nullptr;
    binding_.EndCore();
}

// ---------------------------------------------------------------- MainView

int CQel_GuiDlg_Action::GetRunState() const { return g_RunState; }
// Stores the number only. The buttons, cursor and skin faces follow when RefreshControls is
// called, so a caller has to do both.
void CQel_GuiDlg_Action::SetRunState(int state) { g_RunState = state; }
void CQel_GuiDlg_Action::RefreshControls() { dialog_.RefreshControls(); }
void CQel_GuiDlg_Action::SetStatusText(const std::string& text) { dialog_.SetStatusLineText(text); }
void CQel_GuiDlg_Action::SetFileInfoText(const std::string& text) { dialog_.SetFileInfoText(text); }
void CQel_GuiDlg_Action::SetCaption(const std::string& text) { dialog_.SetTitle(wxString::FromUTF8(text)); }
void CQel_GuiDlg_Action::Repaint() { dialog_.Refresh(); }
void CQel_GuiDlg_Action::SetPromptCountdown(int periods) { dialog_.SetPromptCountdown(periods); }
void CQel_GuiDlg_Action::ShowProgressBar(bool show) { dialog_.ShowProgress(show); }

// Only remembers the bounds, since the bar itself works in percent. Set the range before the
// positions that belong to it; a percentage already shown is not worked out again.
void CQel_GuiDlg_Action::SetProgressRange(int lower, int upper) {
    progressLower_ = lower;
    progressUpper_ = upper;
}

// Turns a position within the range into percent. With a range of 100 to 300, position 150 gives
// (150 - 100) * 100 / 200 = 25.
void CQel_GuiDlg_Action::SetProgressPos(int position) {
    const long span = static_cast<long>(progressUpper_) - progressLower_;
    // An empty or reversed range gives 0, which also avoids a division by zero.
    long percent = span > 0 ? (static_cast<long>(position) - progressLower_) * 100 / span : 0;
    // Positions outside the range stop at the ends: with 0 to 200, position 250 would give 125 and
    // is shown as 100.
    dialog_.SetProgressPercent(static_cast<int>(std::clamp(percent, 0L, 100L)));
}

void CQel_GuiDlg_Action::SetScheduleStopTimer(std::uint64_t milliseconds) {
    dialog_.StopTimer(kScheduleStopTimer);
    // The timer takes an int. Longer times are cut to 2147483647 ms, a little under 25 days;
    // without the limit 3000000000 would turn negative in the cast.
    dialog_.StartTimer(kScheduleStopTimer, static_cast<int>(std::min<std::uint64_t>(milliseconds, INT_MAX)));
}

void CQel_GuiDlg_Action::PostPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    dialog_.Post(message, wParam, lParam);
}

long CQel_GuiDlg_Action::SendPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return dialog_.Send(message, wParam, lParam);
}

bool CQel_GuiDlg_Action::RunDownloadDialog(const SourceRecord& probed) {
    // The probed record is passed by address and must stay valid until the dialog has closed. True
    // means the user confirmed with OK.
    CDownloadSettingsDlg dlg(&dialog_, &probed, this);
    return dlg.DoModal() == kIdOk;
}

std::optional<std::string> CQel_GuiDlg_Action::RunLoadDialog() {
    CLoadDlg dlg(&dialog_, this);
    // No value means cancelled, which callers can tell apart from a text that is empty.
    if (dlg.DoModal() != kIdOk) return std::nullopt;
    return dlg.UrlText();
}

std::optional<std::string> CQel_GuiDlg_Action::RunRecordXmOnlineDialog() {
    CRecordXmOnlineDlg dlg(&dialog_);
    if (dlg.DoModal() != kIdOk) return std::nullopt;
    return dlg.ChannelUrl();
}

std::vector<std::string> CQel_GuiDlg_Action::RunOpenFilesDialog(const std::string& filter, const std::string& startFolder) {
    wxFileDialog dlg(&dialog_, "Open", wxString::FromUTF8(startFolder), "", Wildcard(filter),
                     wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    std::vector<std::string> paths;
    // Cancelling gives an empty list, so callers need no separate flag.
    if (dlg.ShowModal() != wxID_OK) return paths;
    wxArrayString chosen;
    // With multiple selection the toolkit gives the choice only through GetPaths; GetPath is meant
    // for a single file.
    dlg.GetPaths(chosen);
    for (const wxString& p : chosen) paths.push_back(p.utf8_string());
    return paths;
}

std::optional<std::int32_t> CQel_GuiDlg_Action::GetHotChannelProductId() {
    if (recordings_ == nullptr || recordings_->RecordingPage() == nullptr) return std::nullopt;
    // Starts at -1 so that a page without a selection, which leaves the number alone, is reported
    // as no value. Zero is accepted as an id.
    std::int32_t id = -1;
    recordings_->RecordingPage()->GetSelectedTaskId(&id);
    if (id < 0) return std::nullopt;
    return id;
}

// ---------------------------------------------------------------- ports

void CQel_GuiDlg_Action::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Goes through the shared port and not through the dialog, because the port outlives the
    // window and is meant for other threads. PostPrivateMessage is the direct way for code on the
    // GUI thread.
    if (port_) port_->Post(message, wParam, lParam);
}

// Tells whether a port was obtained at construction; it does not ask the port whether the window
// is still open.
bool CQel_GuiDlg_Action::Exists() { return port_ != nullptr; }

long CQel_GuiDlg_Action::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return port_ ? port_->Send(message, wParam, lParam) : 0;
}

// ---------------------------------------------------------------- the link pages' host

bool CQel_GuiDlg_Action::HasMainWindow() { return port_ != nullptr; }

bool CQel_GuiDlg_Action::StartDownload(const std::string& url, const std::string& fileName, const TimeRange*) {
    return StartDownloadTask(url.c_str(), fileName.c_str(), &dialog_, 0) != 0;
}

bool CQel_GuiDlg_Action::HasRecordingsWindow() { return recordings_ != nullptr; }

void CQel_GuiDlg_Action::ShowRecordingsPage(int index) {
    if (recordings_ != nullptr) recordings_->ShowAtPage(index);
}

bool CQel_GuiDlg_Action::SendToPage(int index, unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) {
    // The range is tested before the array is read. False means the page could not take the
    // message: the index is out of range, the page has no entry, or it has not been initialised
    // yet.
    if (index < kFirstLinkPage || index > kLastLinkPage || linkPages_[index] == nullptr) return false;
    if (!linkPages_[index]->IsInitialised()) return false;
    long ignored = 0;
    // Callers may pass null when they do not need the answer; the page still gets a valid place to
    // write to.
    return linkPages_[index]->OnPageMessage(message, wParam, lParam, result != nullptr ? result : &ignored);
}

bool CQel_GuiDlg_Action::RunSetScheduleForLink(const std::string& url, const std::string& fileName) {
    CSetScheduleDlg dlg(&dialog_, this, url, fileName);
    return dlg.DoModal() == kIdOk;
}

bool CQel_GuiDlg_Action::RunSetScheduleForEntry(std::size_t index) {
    CSetScheduleDlg dlg(&dialog_, this, "", "", static_cast<int>(index));
    return dlg.DoModal() == kIdOk;
}

// Posted, so the caller returns before the schedule is updated and page 4 is told. A page that
// reports its own change is thus not entered again in the middle of its work.
void CQel_GuiDlg_Action::ScheduleChanged(std::size_t index) { Post(UM_SET_SCHEDULE_PLUS, index, 0); }

// ---------------------------------------------------------------- the URL catcher's host

void CQel_GuiDlg_Action::StartTimer(int id, int milliseconds) { dialog_.StartTimer(id, milliseconds); }
void CQel_GuiDlg_Action::StopTimer(int id) { dialog_.StopTimer(id); }
void CQel_GuiDlg_Action::ClearAutomaticStart() { job_.autoStart = 0; }

std::optional<std::string> CQel_GuiDlg_Action::RunUrlFinderDialog() {
    // The adapter index is a global handed over by address, so it outlasts the dialog and is there
    // for the next call.
    CUrlFinderDlg dlg(&dialog_, this, &g_SelectedAdapterIndex);
    if (dlg.DoModal() != kIdOk) return std::nullopt;
    return dlg.UrlText();
}

void CQel_GuiDlg_Action::RunSetFiltersDialog() {
    CSetFiltersDlg dlg(&dialog_);
    dlg.DoModal();
}

void CQel_GuiDlg_Action::AddSource(const std::string& text) { loader_.AddSource(text.c_str()); }

void CQel_GuiDlg_Action::SetMenuCheck(int commandId, bool checked) {
    if (wxMenu* menu = dialog_.GetHelpMenu()) {
        // Command numbers differ from menu item ids, hence the mapping. FindItem also searches
        // submenus, so items of the Options and Skins menus are found from the Help menu. The
        // check for a checkable item comes first because the toolkit asserts when a plain item is
        // checked.
        if (wxMenuItem* item = menu->FindItem(MenuItemOfCommand(commandId)); item != nullptr && item->IsCheckable())
            item->Check(checked);
    }
}

// The captured-URL list of the main window stays hidden and empty: nothing captures URLs here.
CapturedUrlList* CQel_GuiDlg_Action::CapturedList() { return nullptr; }

void CQel_GuiDlg_Action::CopyToClipboard(const std::string& text) {
    // Opening can fail, for instance while another program holds the clipboard; the text is then
    // dropped silently. Each successful Open needs its Close, or other programs stay locked out.
    if (wxTheClipboard->Open()) {
        // The clipboard takes ownership of the data object, so it must not be deleted here.
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
        wxTheClipboard->Close();
    }
}
