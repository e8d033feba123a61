#include "Qel_GuiDlg_Action.h"

#include <wx/filedlg.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <climits>
#include <cstring>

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

namespace {

constexpr int kStopRecordingChannel0 = 32839;
constexpr int kExitRecordingSession = 32840;
constexpr int kScheduleStopTimer = 202;

// The "User Name and Password Required" question for a server that asks for credentials.
bool AskCredentials(wxWindow* parent, const std::string& host, std::string* user, std::string* password) {
    const wxString caption = "User Name and Password Required";
    wxTextEntryDialog name(parent, wxString::FromUTF8("The server " + host + " asks for a user name."), caption);
    if (name.ShowModal() != wxID_OK) return false;
    wxPasswordEntryDialog secret(parent, wxString::FromUTF8("Password for " + host + ":"), caption);
    if (secret.ShowModal() != wxID_OK) return false;
    *user = name.GetValue().utf8_string();
    *password = secret.GetValue().utf8_string();
    return true;
}

// "Name|*.a;*.b|Name|*.c||" as the toolkit's wildcard: the same pairs without the closing bars.
wxString Wildcard(const std::string& filter) {
    std::string w = filter;
    while (!w.empty() && w.back() == '|') w.pop_back();
    return wxString::FromUTF8(w);
}

}  // namespace

CQel_GuiDlg_Action::CQel_GuiDlg_Action(CQel_GuiDlg& dialog)
    : dialog_(dialog), port_(dialog.GetPort()), loader_(*this, job_, &g_StreamReaderApi), jobs_(*this, job_, loader_) {
    ClearEngineCallbackState();
    SetMainWindowPort(this);
    RegisterHandlers();
}

CQel_GuiDlg_Action::~CQel_GuiDlg_Action() { SetMainWindowPort(nullptr); }

void CQel_GuiDlg_Action::RegisterHandlers() {
    auto on = [this](unsigned message, std::function<void(std::uintptr_t, std::intptr_t)> run) {
        dialog_.SetMessageHandler(message, [run = std::move(run)](std::uintptr_t w, std::intptr_t l) {
            run(w, l);
            return 0L;
        });
    };
    on(UM_CORE_OUTPUT_INFO, [this](std::uintptr_t, std::intptr_t) { OnCoreOutputInfo(); });
    on(UM_GET_DOWNLOAD_FILE_INFO, [this](std::uintptr_t, std::intptr_t) { jobs_.GetDownloadFileInformation(); });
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
    on(UM_GET_AUTH_INFO, [this](std::uintptr_t, std::intptr_t) {
        HandleCredentialRequest([this](const std::string& host, std::string* user, std::string* password) {
            return AskCredentials(&dialog_, host, user, password);
        });
    });
}

void CQel_GuiDlg_Action::OnCoreOutputInfo() {
    const CoreOutputInfoSteps steps = CoreOutputInfo();
    dialog_.OnEngineReported();
    if (steps.addCommandLineSources) {
        loader_.AddCommandLineSources(g_CommandLineFolders);
        dialog_.Post(UM_GET_DOWNLOAD_FILE_INFO, 0, 0);
        job_.autoStart = 1;
    }
    dialog_.Refresh();
}

// ---------------------------------------------------------------- MainDialogActions

void CQel_GuiDlg_Action::LoadMPlayMod() { binding_.LoadMPlayMod(); }
void CQel_GuiDlg_Action::BuildStartRecord() { binding_.BuildStartRecord(); }
int CQel_GuiDlg_Action::LoadQelCore() { return binding_.LoadQelCore(); }
void CQel_GuiDlg_Action::OnLoadUrl() { loader_.OnLoadUrl(); }
void CQel_GuiDlg_Action::OnLoadFiles() { loader_.OnLoadFiles(); }
void CQel_GuiDlg_Action::OnLoadXmRadio() { loader_.OnLoadXMRadio(); }
void CQel_GuiDlg_Action::OnStartButton() { jobs_.OnStartButton(); }
void CQel_GuiDlg_Action::ShowDownloadSettings() { jobs_.OnStartDownloadingCommand(); }

void CQel_GuiDlg_Action::ShowFileDownloadDialog() {
    CFileDownloadDlg dlg(&dialog_);
    if (dlg.DoModal() != kIdOk) return;
    if (StartDownloadTask(dlg.UrlText().c_str(), dlg.FileNameText().c_str(), &dialog_, 0) != 0)
        UiTrace(-1, "Failed to start downloading %s", dlg.UrlText().c_str());
}

bool CQel_GuiDlg_Action::OnCommand(int id) {
    switch (id) {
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
    g_LogSink = nullptr;
    binding_.EndCore();
}

// ---------------------------------------------------------------- MainView

int CQel_GuiDlg_Action::GetRunState() const { return g_RunState; }
void CQel_GuiDlg_Action::SetRunState(int state) { g_RunState = state; }
void CQel_GuiDlg_Action::RefreshControls() { dialog_.RefreshControls(); }
void CQel_GuiDlg_Action::SetStatusText(const std::string& text) { dialog_.SetStatusLineText(text); }
void CQel_GuiDlg_Action::SetFileInfoText(const std::string& text) { dialog_.SetFileInfoText(text); }
void CQel_GuiDlg_Action::SetCaption(const std::string& text) { dialog_.SetTitle(wxString::FromUTF8(text)); }
void CQel_GuiDlg_Action::Repaint() { dialog_.Refresh(); }
void CQel_GuiDlg_Action::SetPromptCountdown(int periods) { dialog_.SetPromptCountdown(periods); }
void CQel_GuiDlg_Action::ShowProgressBar(bool show) { dialog_.ShowProgress(show); }

void CQel_GuiDlg_Action::SetProgressRange(int lower, int upper) {
    progressLower_ = lower;
    progressUpper_ = upper;
}

void CQel_GuiDlg_Action::SetProgressPos(int position) {
    const long span = static_cast<long>(progressUpper_) - progressLower_;
    long percent = span > 0 ? (static_cast<long>(position) - progressLower_) * 100 / span : 0;
    dialog_.SetProgressPercent(static_cast<int>(std::clamp(percent, 0L, 100L)));
}

void CQel_GuiDlg_Action::SetScheduleStopTimer(std::uint64_t milliseconds) {
    dialog_.StopTimer(kScheduleStopTimer);
    dialog_.StartTimer(kScheduleStopTimer, static_cast<int>(std::min<std::uint64_t>(milliseconds, INT_MAX)));
}

void CQel_GuiDlg_Action::PostPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    dialog_.Post(message, wParam, lParam);
}

long CQel_GuiDlg_Action::SendPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return dialog_.Send(message, wParam, lParam);
}

bool CQel_GuiDlg_Action::RunDownloadDialog(const SourceRecord& probed) {
    CDownloadSettingsDlg dlg(&dialog_, &probed, this);
    return dlg.DoModal() == kIdOk;
}

std::optional<std::string> CQel_GuiDlg_Action::RunLoadDialog() {
    CLoadDlg dlg(&dialog_, this);
    if (dlg.DoModal() != kIdOk) return std::nullopt;
    return dlg.UrlText();
}

// The radio service's channel dialog is not part of this program.
std::optional<std::string> CQel_GuiDlg_Action::RunRecordXmOnlineDialog() { return std::nullopt; }

std::vector<std::string> CQel_GuiDlg_Action::RunOpenFilesDialog(const std::string& filter, const std::string& startFolder) {
    wxFileDialog dlg(&dialog_, "Open", wxString::FromUTF8(startFolder), "", Wildcard(filter),
                     wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    std::vector<std::string> paths;
    if (dlg.ShowModal() != wxID_OK) return paths;
    wxArrayString chosen;
    dlg.GetPaths(chosen);
    for (const wxString& p : chosen) paths.push_back(p.utf8_string());
    return paths;
}

// The Recordings window's channels are not part of this program.
std::optional<std::int32_t> CQel_GuiDlg_Action::GetHotChannelProductId() { return std::nullopt; }

// ---------------------------------------------------------------- ports

void CQel_GuiDlg_Action::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (port_) port_->Post(message, wParam, lParam);
}

bool CQel_GuiDlg_Action::Exists() { return port_ != nullptr; }

long CQel_GuiDlg_Action::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return port_ ? port_->Send(message, wParam, lParam) : 0;
}
