// The main window as the download and source-loading logic sees it. The window implements it;
// the logic never touches a widget. Every call happens on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QelApi.h"

class MainView {
public:
    // The run states of the main window (g_RunState).
    static constexpr int kInitial = 0;   // engine not yet bound
    static constexpr int kReady = 1;     // engine running, nothing loaded or the last job ended
    static constexpr int kLoading = 2;   // a probe is under way
    static constexpr int kLoaded = 3;    // the current source is shown; Start may be pressed
    static constexpr int kStarting = 4;
    static constexpr int kRunning = 5;
    static constexpr int kStopping = 6;
    static constexpr int kError = 7;

    virtual ~MainView() = default;

    // ---- run state ----
    virtual int GetRunState() const = 0;
    virtual void SetRunState(int state) = 0;
    // Applies the run state to the buttons, their captions and the cursor.
    virtual void RefreshControls() = 0;

    // ---- texts ----
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetFileInfoText(const std::string& text) = 0;
    virtual void SetCaption(const std::string& text) = 0;
    // Repaints the skin and invalidates the text areas.
    virtual void Repaint() = 0;
    // The periods of the prompt timer during which a shown text stays before the prompt returns.
    virtual void SetPromptCountdown(int periods) = 0;

    // ---- progress bar ----
    virtual void ShowProgressBar(bool show) = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int position) = 0;

    // ---- the stop timer of a scheduled recording ----
    // (Re)arms the timer that stops an automatically started job: a set timer is killed first.
    virtual void SetScheduleStopTimer(std::uint64_t milliseconds) = 0;

    // ---- private window messages to the main window itself ----
    virtual void PostPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Returns when the handler has run.
    virtual long SendPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // ---- dialogs ----
    // The "Download" settings dialog, modal, for the probed source. Its OK edits the settings and
    // posts UM_SHOW_RIPPING and UM_START_TRANS_DOWNLOADING itself. True for OK.
    virtual bool RunDownloadDialog(const SourceRecord& probed) = 0;
    // The "Load" dialog: the entered URL or path, or nothing when cancelled.
    virtual std::optional<std::string> RunLoadDialog() = 0;
    // The "Record XM Online" dialog: the address of the chosen channel, or nothing.
    virtual std::optional<std::string> RunRecordXmOnlineDialog() = 0;
    // The multi-select open-file dialog with a filter in the form "Name|*.a;*.b|...||", starting
    // in startFolder when it is not empty: the chosen paths, none when cancelled.
    virtual std::vector<std::string> RunOpenFilesDialog(const std::string& filter, const std::string& startFolder) = 0;

    // ---- the Recordings window ----
    // The product id of channel 0 of the Recording Window page; nothing when the window or the
    // channel does not exist.
    virtual std::optional<std::int32_t> GetHotChannelProductId() = 0;
};
