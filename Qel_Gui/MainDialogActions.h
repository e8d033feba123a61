// MainDialogActions: what the main window asks of the rest of the program. The main window owns
// its controls, run states, skins, menus, timers and exit path; the engine binding, the download
// jobs, the source loading, the schedules, the conversion and URL-catcher commands and the
// Recordings windows are reached through these calls. Each default does nothing (LoadQelCore
// answers 0: the engine does not run), so the window works on its own, as the window tests use it.
//
// Every call is made on the GUI thread.
#pragma once

#include <string>
#include <vector>

class MainDialogActions {
public:
    virtual ~MainDialogActions() = default;

    // ---- start-up, in this order, after the window has been built ----
    // Loads the stream-reader library and fills its table.
    virtual void LoadMPlayMod() {}
    // Fills the engine's start record.
    virtual void BuildStartRecord() {}
    // The repeat rule of the main schedule from the settings.
    virtual void RepeatParmsFromSettings() {}
    // Binds and starts the engine: 1 when it runs, 0 otherwise.
    virtual int LoadQelCore() { return 0; }
    // Creates the Recordings window, the Recording Modes window and their host.
    virtual void CreateRecordingsWindows() {}

    // ---- buttons and commands ----
    // Load button and Load > URL.
    virtual void OnLoadUrl() {}
    // Load > Files.
    virtual void OnLoadFiles() {}
    // Load > XM Radio.
    virtual void OnLoadXmRadio() {}
    // Start button.
    virtual void OnStartButton() {}
    // Start > Downloading.
    virtual void ShowDownloadSettings() {}
    // Start > Ripping (conversion).
    virtual void OnStartRipping() {}
    // Batch button.
    virtual void ShowBatchConvert() {}
    // Preferences.
    virtual void ShowPreferences() {}
    // Open URL: the File Download dialog.
    virtual void ShowFileDownloadDialog() {}
    // About and the system menu's About item (after the window's trace).
    virtual void ShowAboutDialog() {}
    // Any other command id that the main window does not handle itself (schedules, the URL
    // catcher, the recording commands ...): true when handled.
    virtual bool OnCommand(int /*id*/) { return false; }
    // A command of the Recordings pages, for the active page (when the window and a page exist).
    virtual void ForwardToActivePage(unsigned /*id*/) {}
    // Turn AUTO ON / OFF changed AutoRecord: tells the Recording Modes window.
    virtual void AutoRecordChanged() {}
    // Files dropped on the window (UTF-8 paths).
    virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}

    // ---- the current job ----
    // Ends the probe under way (Qel_FileDownloadReset).
    virtual void OnReset() {}
    // Stops the job (Qel_FileDownloadCancel).
    virtual void OnStop() {}
    // The automatic-start flag: the job was started without the Start button.
    virtual bool IsAutomaticStart() { return false; }
    // Timer 201 while the job runs: the item's details of a live stream.
    virtual void RefreshLiveItem() {}
    // Timer 203: adapter detection took too long.
    virtual void OnAdapterDetectTimeout() {}
    // The main window became active (the Recordings window may take the focus).
    virtual void OnMainWindowActivated() {}

    // ---- the exit path ----
    // From now on the engine callbacks drop their records.
    virtual void SetClosing() {}
    // Stops the alarm scheduler's thread.
    virtual void StopAlarmScheduler() {}
    // Destroys the Recordings and Recording Modes windows and their host (the pages save their
    // lists then).
    virtual void DestroyRecordingsWindows() {}
    // Qel_EndCore when the engine was loaded and the entry is bound.
    virtual void EndCore() {}
};
