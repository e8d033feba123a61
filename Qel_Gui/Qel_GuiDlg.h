// CQel_GuiDlg: the program's main window. A small frame without decorations, drawn and shaped
// by the skin, with the Home, Load, Start, Min, Help and Close buttons, a status line, a
// file-information line, a progress bar and a hidden list of captured URLs.
//
// It owns the run state's look (RefreshControls), the start-up of the GUI (OnInitDialog), the
// skins and their menu, the tray icon, the menus and commands, the timers, the window's place
// and moving, and the exit path that ends the process. Everything else is reached through
// MainDialogActions, which the program sets before OnInitDialog.
//
// Private messages: Post and Send (and the shared port, for other threads) deliver UM_ messages
// to the handlers set with SetMessageHandler, on the GUI thread. The window handles
// UM_SHOW_RIPPING and UM_CLOSE_APP itself.
#pragma once

#include <wx/font.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "GuiHelpers.h"
#include "MainDialogActions.h"
#include "SkinAdapters.h"
#include "SkinEngine.h"
#include "WindowMessagePort.h"
#include "WxPaint.h"

class CImageButton;
class CTransparentStatic;
class CGradientProgressCtrl;
class CSortableListCtrl;
class CTrayIcon;
class WxTrayBackend;
class WxTimerService;

// Control ids of the main window besides those the skin places (SkinLogic.h).
inline constexpr int kIdWelcome = 1112;

class CQel_GuiDlg : public wxFrame, public BackgroundProvider, public MainWindowLink {
public:
    explicit CQel_GuiDlg(wxWindow* parent = nullptr);
    ~CQel_GuiDlg() override;

    // The rest of the program; without it every action is a no-op (the defaults).
    void SetActions(std::unique_ptr<MainDialogActions> actions);
    MainDialogActions& Actions() { return *actions_; }

    // Start-up: the skin, the controls' faces, the menus, the tray icon, the Recordings windows,
    // the engine (through the actions), the run state, the timers and the layout; shows the
    // window and makes it active. Returns true.
    bool OnInitDialog();

    // ---- private messages ----
    void SetMessageHandler(unsigned message, std::function<long(std::uintptr_t, std::intptr_t)> handler);
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    long Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // For threads that post to the window: the port stays valid after the window has gone
    // (then closed).
    std::shared_ptr<WindowMessagePort> GetPort() const { return port_; }
    long SendWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void PlayStartSound() override;

    // ---- run state ----
    // Applies g_RunState to the buttons, the cursor and the skin's faces; every change of the run
    // state is followed by this.
    void RefreshControls();
    // Loading: OnReset; starting, running or stopping: OnStop; otherwise nothing.
    void StopRunningJob();
    // The engine's start-up report has arrived: the Home face, Load enabled with the focus.
    void OnEngineReported();
    bool IsEngineReported() const { return engineReported_; }

    // ---- status line, file information, progress ----
    void SetStatusLineText(const std::string& text);
    std::string GetStatusLineText() const;
    void SetFileInfoText(const std::string& text);
    std::string GetFileInfoText() const;
    // Timer 200's countdown: a text shown with a countdown of 1 stays one more period.
    void SetPromptCountdown(int countdown) { promptCountdown_ = countdown; }
    int GetPromptCountdown() const { return promptCountdown_; }
    void ShowProgress(bool show);
    bool IsProgressShown() const;
    void SetProgressPercent(int percent);

    // ---- timers 200..203 ----
    void StartTimer(int id, int milliseconds);
    void StopTimer(int id);
    bool IsTimerRunning(int id) const;

    // ---- skins ----
    void LoadSkins();
    void FreeSkins();
    void BuildSkinsMenu();
    void SelectSkin(unsigned id);
    void OnInstallSkin();
    void ApplyButtonSkins();
    void ApplyStartButtonFace();
    void ApplyHomeFace();
    void RefreshTransparentButtons();
    void PlaceWindow();
    CSkin* GetSkin() const { return skin_.get(); }
    const CSkinList* GetSkinList() const { return skinList_.get(); }

    // ---- commands and the exit path ----
    // A command id of a button or a menu.
    void OnCommandId(int id);
    // Menu items carry their command numbers through MenuItemOfCommand (MainDialogLogic.h).
    void ShowAboutDialog();
    void ForwardToActivePage(unsigned id);
    // Close button, Help > Exit, UM_CLOSE_APP: stops the job and ends the window.
    void OnExit();
    // What ends the process after the exit path (the default flushes the output and ends the
    // process with the code at once, without running destructors of the engine's globals).
    void SetProcessEnd(std::function<void(int)> end) { processEnd_ = std::move(end); }

    // ---- the controls ----
    CImageButton* GetButton(int id) const;
    CTransparentStatic* GetStatusLine() const { return status_; }
    CTransparentStatic* GetFileInfoLine() const { return fileInfo_; }
    CGradientProgressCtrl* GetProgressBar() const { return progress_; }
    CSortableListCtrl* GetCapturedUrlList() const { return capturedUrls_; }
    wxMenu* GetHelpMenu() const { return helpMenu_.get(); }
    wxMenu* GetSkinsMenu() const { return skinsMenu_; }
    wxMenu* GetOptionsMenu() const { return optionsMenu_; }
    CTrayIcon* GetTrayIcon() const { return tray_.get(); }

    bool GetBackgroundBehind(const wxRect& rect, wxBitmap* out) override;

private:
    class FaceButton;
    class FileDrop;
    class TopMost;

    void CreateControls();
    void BuildHelpMenu();
    void BuildOptionsMenu();
    void CreateTrayIcon();
    void ApplyProgressLook();
    void ApplyStatusFonts();
    void ApplyBitmapFace(CImageButton* button, int face);
    void ApplyTextFace(CImageButton* button, Colorref focus, Colorref in, Colorref out);
    void ApplyIconFace(CImageButton* button, int face, int icon, const char* tip);
    void RelayoutBySkin();
    void ToggleOption(int id);
    void OnMinimize();
    void OnHelpButton();
    void OnHelpTopics();
    void EndModal();
    void ExitCleanup();

    void OnButton(wxCommandEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void StartDrag(const wxPoint& screen);

    std::unique_ptr<MainDialogActions> actions_;
    std::shared_ptr<WindowMessagePort> port_;
    std::function<void(int)> processEnd_;

    GuiSettingsSkinView skinSettings_;
    AppMessageSink skinMessages_;
    std::unique_ptr<CSkinList> skinList_;
    std::unique_ptr<CSkin> skin_;

    std::map<int, FaceButton*> buttons_;
    CTransparentStatic* status_ = nullptr;
    CTransparentStatic* fileInfo_ = nullptr;
    CTransparentStatic* welcome_ = nullptr;
    CGradientProgressCtrl* progress_ = nullptr;
    CSortableListCtrl* capturedUrls_ = nullptr;

    wxFont buttonFont_, statusFont_, progressFont_;
    std::unique_ptr<wxMenu> helpMenu_;  // the Help button's and the tray icon's menu
    wxMenu* skinsMenu_ = nullptr;       // owned by the Help menu
    wxMenu* optionsMenu_ = nullptr;     // owned by the Help menu
    std::unique_ptr<wxMenu> startMenu_, stopMenu_;
    std::unique_ptr<TopMost> topMost_;

    std::unique_ptr<WxTrayBackend> trayBackend_;
    std::unique_ptr<WxTimerService> trayTimers_;
    std::unique_ptr<CTrayIcon> tray_;

    std::map<int, std::unique_ptr<wxTimer>> timers_;
    int promptCountdown_ = 0;
    bool engineReported_ = false;
    bool engineStarted_ = false;  // the start-up has passed the engine's start: moves are stored
    bool ending_ = false;
    bool jobStoppedForExit_ = false;
    bool dragging_ = false;
    wxPoint dragOffset_;
};
