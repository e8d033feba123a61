// The GUI half of a download: probe the current source, show what the engine found, start all
// loaded sources as one engine job, follow its progress, stop and end, and turn every engine
// report into what the main window shows. Also the commands on the product list.
//
// The handlers run on the GUI thread. Each takes the record of its report, as the engine
// callback copied it; the main window's glue hands it over with the message. The engine is
// called only through g_QelApi, each slot only when it is bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "GlobalLists.h"
#include "GuiSettings.h"
#include "MainDialogLogic.h"  // kLoadPrompt
#include "MainView.h"
#include "QelApi.h"

class SourceLoader;

// The status-line prompt of a main window with nothing to do.
// The maker as the messages name it.
inline constexpr const char* kMakerFullName = "Veltrane Software";

// The download job of the main window.
struct DownloadJob {
    std::uint32_t id = 0;  // the engine job id, 0 = no job
    // The block handed to the engine; filled again for every job.
    FileDownloadParams params{};
    // 0 normally; 1 once the command-line sources were loaded, 2 once a scheduled recording's
    // source was loaded: a successful load result then starts the job without the Start button.
    int autoStart = 0;
    // Set by OnReset and cleared by the next load request: load results end the loading and
    // current-information reports are ignored.
    bool reset = false;
};

// Fills the job block from the settings for a job of `sourceCount` sources, the first being
// `firstSource` (the block is cleared first). False when no output name can be made for a single
// source, or a path or name does not fit its field.
bool FillFileDownloadParams(const GuiSettings& settings, std::size_t sourceCount, const char* firstSource,
                            FileDownloadParams* params);

class DownloadJobs {
public:
    DownloadJobs(MainView& view, DownloadJob& job, SourceLoader& sources);

    // ---- probing the current source ----
    // Posts (or sends and waits for) UM_GET_DOWNLOAD_FILE_INFO.
    void PostGetDownloadFileInfo();
    void RequestDownloadFileInfo();
    // UM_GET_DOWNLOAD_FILE_INFO: asks the engine for the details of the first source.
    void GetDownloadFileInformation();
    // UM_LOAD_DOWNLOAD_FILE_RESULT.
    void OnLoadDownloadFileResult(const DownloadLoadResult& result);
    // Fills the file-information and status lines for a source and its details.
    void ShowDownloadItem(const char* text, const DownloadFileInfo* info);

    // ---- starting ----
    // The Start button; OnStartDownloadingCommand is Start > Downloading.
    void OnStartButton();
    void OnStartDownloadingCommand();
    void ShowDownloadSettings();
    // UM_START_TRANS_DOWNLOADING.
    void OnStartTransDownloading(std::uintptr_t wParam);
    // 1 when the engine took the job.
    int StartSingleFileDownload();
    // UM_START_FILEDOWNLOAD_RESULT.
    void OnStartFiledownloadResult(const JobStartResult& result);

    // ---- running ----
    // UM_PROGRESS_DOWNLOADING with the status it carries: lParam 1 a status report (wParam 1 for
    // the same source and stage as the last one), lParam 0 the end of the job.
    void OnProgressDownloading(std::uintptr_t wParam, std::intptr_t lParam, const DownloadStatus& status);
    // UM_DOWNLOAD_CURRENT_INFO.
    void OnDownloadCurrentInfo(const CodeInfo& info);

    // ---- stopping ----
    void OnStop();
    // UM_STOP_FILEDOWNLOAD_RESULT.
    void OnStopFiledownloadResult(const JobStopResult& result);
    // Abandons the loading of source information.
    void OnReset();

    // ---- the product list ----
    ProductNode* FindProductNode(int id);
    void OnStopRecordHotChannel();
    void OnExitRecording();
    // UM_STOP_RECORDING: lParam 1 stops all; else wParam a product id, or 0 for channel 0.
    void OnStopRecording(std::uintptr_t wParam, std::intptr_t lParam);
    void StopProductNode(int id);

    // The last status report of the running job (cleared when the job ends).
    const DownloadStatus& KeptStatus() const { return status_; }

private:
    void ShowProgress(std::intptr_t lParam);
    void RemoveFirstSource();
    // An unattended run ("-q") whose loading or start has come to an end closes the program.
    void EndUnattendedRun(bool failed);

    MainView& view_;
    DownloadJob& job_;
    SourceLoader& sources_;
    DownloadStatus status_{};
    SourceRecord probed_{};  // the source of the last load result
};
