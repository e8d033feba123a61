/*
 * Implements the main window as a skinned, frameless wx window that shows the run state and turns
 * buttons, menus, timers and dropped files into calls on a replaceable actions object. The
 * constructor builds the message port and the controls; OnInitDialog must follow, because it loads
 * the skin, builds the menus, binds the engine and shows the window. Button and menu events meet
 * in OnCommandId, while private messages are queued as wx events and delivered from the event
 * loop. The global run state and source list decide captions, enabled buttons and the Start face,
 * so a change to either needs a RefreshControls call to become visible. Leaving goes through
 * EndModal, which runs once, saves the settings and ends the process.
 */
#include "Qel_GuiDlg.h"

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/gdicmn.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>

#include "AppCommandLine.h"
#include "BuiltinResources.h"
#include "EngineBinding.h"
#include "FileDialogs.h"
#include "GlobalLists.h"
#include "GradientProgressCtrl.h"
#include "GuiSettings.h"
#include "ImageButton.h"
#include "MainDialogLogic.h"
#include "RunState.h"
#include "SortListCtrl.h"
#include "TransparentLabel.h"
#include "TrayIconWx.h"
#include "loader.h"

namespace {

// One private message on its way to the main window's handlers.
class PrivateMessageEvent : public wxEvent {
public:
    // The base class gets window id 0 because the event is queued straight to the main window and
    // is told apart by its type alone.
    PrivateMessageEvent(wxEventType type, WindowMessagePort::Message message)
        : wxEvent(0, type), message_(std::move(message)) {}
    // wxEvent declares Clone pure virtual. The copy carries the whole message, so it does not
    // depend on the life of the event it was made from.
    wxEvent* Clone() const override { return new PrivateMessageEvent(*this); }
    const WindowMessagePort::Message& Message() const { return message_; }

private:
    WindowMessagePort::Message message_;
};

// The skin installer's entry point: (owner window, package path) -> non-zero when installed.
using SkinInstallFn = int (*)(void* owner, const char* package);

// The text faces' colours without a skin: focus, mouse inside, mouse outside.
constexpr Colorref kDefaultFocusColour = 0xFFAA7B;
constexpr Colorref kDefaultInColour = 0xFFAA7B;
constexpr Colorref kDefaultOutColour = 0x845D00;
constexpr Colorref kKey = kSkinKeyColour;

}  // namespace

// Reserves an event type of its own at program start, so a private message cannot be mistaken for
// one of the toolkit's events.
wxDEFINE_EVENT(EVT_CORVASSO_PRIVATE_MESSAGE, PrivateMessageEvent);

// A skinned button. A face drawn from bitmaps carries its own caption in the image, so the
// button draws its caption only while it has no bitmap face.
class CQel_GuiDlg::FaceButton : public CImageButton {
public:
    FaceButton(wxWindow* parent, wxWindowID id, const wxString& label) : CImageButton(parent, id, label) {}

protected:
    void PaintTextOwnFont(wxDC& dc, const wxString& caption, bool hasText, const wxRect& item, wxRect& text,
                          bool pressed, bool disabled) override {
        // One bitmap, for the mouse inside or outside, is enough to suppress the text.
        // RefreshControls goes on setting labels on buttons with bitmap faces, and without this
        // test the label would be painted over the caption in the image.
        if (HasStateBitmap(image_button::kIn) || HasStateBitmap(image_button::kOut)) return;
        CImageButton::PaintTextOwnFont(dc, caption, hasText, item, text, pressed, disabled);
    }
};

// Hands dropped files to the actions object as UTF-8 paths. It reads actions_ through the dialog
// at the time of the drop, so a drop after SetActions reaches the new object.
class CQel_GuiDlg::FileDrop : public wxFileDropTarget {
public:
    explicit FileDrop(CQel_GuiDlg& dialog) : dialog_(dialog) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        std::vector<std::string> paths;
        for (const wxString& file : files) paths.push_back(file.utf8_string());
        dialog_.actions_->OnDropFiles(paths);
        // The drop is reported as accepted whatever the actions object makes of the paths.
        return true;
    }

private:
    CQel_GuiDlg& dialog_;
};

// Lets SetWindowTopMost work on a wx window. The window's own style flag is the only state, so
// IsTopMost reads back exactly what SetTopMost wrote.
class CQel_GuiDlg::TopMost : public TopMostWindow {
public:
    explicit TopMost(wxTopLevelWindow& window) : window_(window) {}
    bool IsTopMost() override { return window_.HasFlag(wxSTAY_ON_TOP); }
    bool SetTopMost(bool topMost) override {
        // SetWindowStyleFlag replaces the whole style, so the current one is read first and only
        // the stay-on-top bit is changed; the frameless and shaped bits must survive.
        const long style = window_.GetWindowStyleFlag();
        window_.SetWindowStyleFlag(topMost ? style | wxSTAY_ON_TOP : style & ~static_cast<long>(wxSTAY_ON_TOP));
        return true;
    }

private:
    wxTopLevelWindow& window_;
};

// Sets up what later calls take for granted: actions_ starts as a plain MainDialogActions, so it
// can be called before SetActions. The engine, the skin and the menus do not exist yet;
// OnInitDialog creates them.
CQel_GuiDlg::CQel_GuiDlg(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, kProductName, wxDefaultPosition, wxSize(kDefaultWindowWidth, kDefaultWindowHeight),
              wxFRAME_SHAPED | wxBORDER_NONE | wxMINIMIZE_BOX | wxCLIP_CHILDREN),
      actions_(std::make_unique<MainDialogActions>()),
      processEnd_([](int code) {
          // The engine's threads keep running until the process ends: no destructor of a global
          // may run under them.
          std::fflush(nullptr);
          // _Exit runs no destructors and does not flush stdio either, which is why the fflush of
          // all output streams has to come before it.
          std::_Exit(code);
      }),
      topMost_(std::make_unique<TopMost>(*this)) {
    // The port's callback only queues. wxQueueEvent may be called from any thread and takes
    // ownership of the event, so a message from a worker thread is handled later, on the GUI
    // thread, by the Bind below.
    port_ = WindowMessagePort::Create([this](WindowMessagePort::Message message) {
        wxQueueEvent(this, new PrivateMessageEvent(EVT_CORVASSO_PRIVATE_MESSAGE, std::move(message)));
    });
    Bind(EVT_CORVASSO_PRIVATE_MESSAGE, [this](PrivateMessageEvent& event) { port_->Deliver(event.Message()); });
    // wParam 1 selects the batch text. Update paints at once instead of waiting for the event loop
    // to come round, so the text is on screen when the handler returns.
    port_->SetMessageHandler(UM_SHOW_RIPPING, [this](std::uintptr_t wParam, std::intptr_t) {
        Refresh();
        SetStatusLineText(wParam == 1 ? "Batch Ripping..." : "Ripping...");
        Refresh();
        Update();
        return 0L;
    });
    // A close request by message takes the same path as the Close button, including the stop of a
    // running job.
    port_->SetMessageHandler(UM_CLOSE_APP, [this](std::uintptr_t, std::intptr_t) {
        UiTrace(-1, "Click 'Close' button. ");
        OnExit();
        return 0L;
    });

    // With this style the toolkit does not erase the background, so OnPaint has to cover the whole
    // client area itself, with or without a skin.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_BUTTON, &CQel_GuiDlg::OnButton, this);
    Bind(wxEVT_MENU, &CQel_GuiDlg::OnMenu, this);
    Bind(wxEVT_PAINT, &CQel_GuiDlg::OnPaint, this);
    Bind(wxEVT_SIZE, &CQel_GuiDlg::OnSize, this);
    Bind(wxEVT_MOVE, &CQel_GuiDlg::OnMove, this);
    Bind(wxEVT_LEFT_DOWN, &CQel_GuiDlg::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CQel_GuiDlg::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CQel_GuiDlg::OnLeftUp, this);
    // wx requires a window that captures the mouse to handle the loss of the capture. The capture
    // is already gone here, so only the flag is cleared and ReleaseMouse must not be called.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
    Bind(wxEVT_ACTIVATE, &CQel_GuiDlg::OnActivate, this);
    Bind(wxEVT_CLOSE_WINDOW, &CQel_GuiDlg::OnClose, this);
    Bind(wxEVT_TIMER, &CQel_GuiDlg::OnTimer, this);
    CreateControls();
}

// The order matters. The port closes first, then the timers and the tray icon stop, and the tray
// handlers are cleared because they hold this pointer. The children are destroyed by hand, since
// the fonts and the skin are members and would otherwise be gone before the base class destroys
// the children.
CQel_GuiDlg::~CQel_GuiDlg() {
    port_->Close();  // no thread queues onto this window any more
    for (auto& [id, timer] : timers_) timer->Stop();
    tray_.reset();
    CTrayIcon::ClearHandlers();
    // The children use this window's fonts and skin while they live.
    DestroyChildren();
}

// A null argument puts the plain MainDialogActions back, which keeps the rule that actions_ is
// never null; the callers in this class do not test it. The object held before is destroyed.
void CQel_GuiDlg::SetActions(std::unique_ptr<MainDialogActions> actions) {
    actions_ = actions ? std::move(actions) : std::make_unique<MainDialogActions>();
}

// Creates the child controls once. buttons_ and the other pointers only refer to them; wx owns
// them through the parent. Sizes and positions are left to the skin's layout.
void CQel_GuiDlg::CreateControls() {
    auto button = [this](int id, const char* label) {
        auto* b = new FaceButton(this, id, label);  // the window owns its children
        buttons_[id] = b;
        return b;
    };
    button(kIdHome, "Home");
    button(kIdLoad, "Load");
    button(kIdBatch, "Batch");
    button(kIdStart, "Start");
    // The title-bar buttons have no caption: ApplyIconFace gives them a skin bitmap or a built-in
    // icon, and a tooltip.
    button(kIdClose, "");
    button(kIdMin, "");
    button(kIdHelp, "");
    status_ = new CTransparentStatic(this, kIdStatus, wxString::FromUTF8(kLoadPrompt), wxDefaultPosition,
                                     wxDefaultSize, kStaticLeft | kStaticNoPrefix);
    fileInfo_ = new CTransparentStatic(this, kIdFileInfo, "", wxDefaultPosition, wxDefaultSize,
                                       kStaticLeft | kStaticNoPrefix);
    welcome_ = new CTransparentStatic(this, kIdWelcome, "Welcome");
    welcome_->Hide();
    progress_ = new CGradientProgressCtrl(this, kIdProgress);
    progress_->Hide();
    capturedUrls_ = new CSortableListCtrl(this, kIdList, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    capturedUrls_->Hide();
    // The text lines cover much of the window: a press on them moves the window too.
    // (The window captures the mouse, so the rest of the drag comes to it.)
    for (CTransparentStatic* line : {status_, fileInfo_})
        line->Bind(wxEVT_LEFT_DOWN, [this, line](wxMouseEvent& e) { StartDrag(line->ClientToScreen(e.GetPosition())); });
}

// Returns null for an id that CreateControls did not register. Callers here use the result
// untested, so a new button id must be added there before it is used elsewhere.
CImageButton* CQel_GuiDlg::GetButton(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// ---- start-up ----

bool CQel_GuiDlg::OnInitDialog() {
    // The order of the steps below is a dependency chain: the skin comes before the faces and the
    // window size, the Help menu before its Skins and Options submenus, and the engine before the
    // first RefreshControls.
    GuiSettings& g = g_GuiSettings;
    SetIcon(WxTrayBackend::IconFor(kResDialogIcon));
    SetDropTarget(new FileDrop(*this));  // owned by the window

    // The skin, the buttons, the menus, the text lines and the window's place.
    LoadSkins();
    // The fonts are members because the controls are given pointers to them. They must be set
    // before ApplyButtonSkins, which hands buttonFont_ to the text faces. A width of 0 lets the
    // toolkit choose the width that suits the pixel height.
    buttonFont_ = wxFont(wxFontInfo(wxSize(0, 16)).FaceName("Arial").Bold());
    statusFont_ = wxFont(wxFontInfo(wxSize(0, 14)).FaceName("Arial").Italic());
    progressFont_ = wxFont(wxFontInfo(wxSize(0, 14)).FaceName("Arial"));
    GetButton(kIdBatch)->SetCaptionFont(&buttonFont_);
    GetButton(kIdStart)->SetCaptionFont(&buttonFont_);
    ApplyButtonSkins();
    capturedUrls_->Hide();
    BuildHelpMenu();
    BuildSkinsMenu();
    startMenu_ = std::make_unique<wxMenu>();
    startMenu_->Append(MenuItemOfCommand(kCmdStartRipping), "Ripping...");
    startMenu_->Append(MenuItemOfCommand(kCmdStartDownloading), "Downloading...");
    stopMenu_ = std::make_unique<wxMenu>();
    stopMenu_->Append(MenuItemOfCommand(kCmdStopChannel0), "Stop Recording Channel 0");
    stopMenu_->Append(MenuItemOfCommand(kCmdExitRecording), "Exit Recording Session");
    ApplyStatusFonts();
    PlaceWindow();

    CreateTrayIcon();

    // Posted rather than sent, so the handler runs from the event loop, after this method has gone
    // on to start the engine.
    if (g.SetSchedule) Post(UM_SET_SCHEDULE, 0, 0);
    actions_->CreateRecordingsWindows();

    // Needs the finished Help menu, into which it inserts itself. It also applies KeepOnTop, after
    // PlaceWindow has applied OnTop.
    BuildOptionsMenu();

    SetTitle(kProductName);
    ApplyProgressLook();

    // The engine.
    actions_->LoadMPlayMod();
    actions_->BuildStartRecord();
    actions_->RepeatParmsFromSettings();
    // Only a result of 1 counts as success. On failure the window still opens, in the error state:
    // Load and Start stay disabled, while Home and the menus, with the log file, remain usable.
    if (actions_->LoadQelCore() == 1) {
        g_RunState = kRunReady;
        g_UrlCatcherState = 0;
    } else {
        g_RunState = kRunError;
        g_UrlCatcherState = 4;
    }
    // Set after a failed start too: it marks the end of start-up, not success. From here on OnMove
    // stores the window position.
    engineStarted_ = true;

    RefreshControls();
    StartTimer(kTimerPrompt, kPromptTimerMs);
    StartTimer(kTimerSecond, kSecondTimerMs);
    // Laid out and shaped before Show, so the window does not appear first in its unskinned form.
    RelayoutBySkin();
    Show();
    Raise();
    return true;
}

// Builds the menu that both the Help button and the tray icon open. Ids go through
// MenuItemOfCommand to fit the toolkit's range: command 32771 becomes item 12771, and OnMenu turns
// 12771 back into 32771. The submenus are raw pointers because the parent menu owns them once
// appended.
void CQel_GuiDlg::BuildHelpMenu() {
    helpMenu_ = std::make_unique<wxMenu>();
    helpMenu_->Append(MenuItemOfCommand(kCmdHelpTopics), "Help Topics");
    helpMenu_->Append(MenuItemOfCommand(kCmdCommandLine), "Command Line");
    helpMenu_->Append(MenuItemOfCommand(kCmdViewLog), "View Log File");
    helpMenu_->Append(MenuItemOfCommand(kCmdHomePage), "Home");
    helpMenu_->Append(MenuItemOfCommand(kCmdContactUs), "Contact Us");
    skinsMenu_ = new wxMenu;  // the sixth item, owned by the Help menu
    helpMenu_->AppendSubMenu(skinsMenu_, "Skins");
    helpMenu_->Append(MenuItemOfCommand(kCmdInstallSkin), "Install Skin...");
    helpMenu_->AppendSeparator();
    auto* load = new wxMenu;
    load->Append(MenuItemOfCommand(kCmdLoadFiles), "Files...");
    load->Append(MenuItemOfCommand(kCmdLoadUrl), "URL...");
    load->Append(MenuItemOfCommand(kCmdLoadXmRadio), "XM Radio...");
    helpMenu_->AppendSubMenu(load, "Load");
    auto* start = new wxMenu;
    start->Append(MenuItemOfCommand(kCmdStartRipping), "Ripping...");
    start->Append(MenuItemOfCommand(kCmdStartDownloading), "Downloading...");
    helpMenu_->AppendSubMenu(start, "Start");
    helpMenu_->Append(MenuItemOfCommand(kCmdOpenUrl), "Open URL...");
    helpMenu_->Append(MenuItemOfCommand(kCmdSchedule), "Schedule...");
    helpMenu_->Append(MenuItemOfCommand(kCmdShowRecordings), "Recordings...");
    helpMenu_->Append(MenuItemOfCommand(kCmdPreferences), "Preferences...");
    helpMenu_->AppendSeparator();
    helpMenu_->Append(MenuItemOfCommand(kCmdAbout), wxString::Format("About %s...", kProductName));
    helpMenu_->Append(MenuItemOfCommand(kCmdExit), "Exit");
}

// Adds the Options submenu with texts and check marks taken from the settings, and brings the
// window's stay-on-top flag into line with KeepOnTop. To be called once, after BuildHelpMenu.
void CQel_GuiDlg::BuildOptionsMenu() {
    const GuiSettings& g = g_GuiSettings;
    optionsMenu_ = new wxMenu;  // owned by the Help menu
    optionsMenu_->Append(MenuItemOfCommand(kCmdAutoRecord), AutoRecordItemText(g.AutoRecord != 0));
    optionsMenu_->AppendCheckItem(MenuItemOfCommand(kCmdKeepOnTop), "Keep On Top");
    optionsMenu_->Append(MenuItemOfCommand(kCmdBeeps), BeepsItemText(g.BeepsOn != 0));
    optionsMenu_->Check(MenuItemOfCommand(kCmdKeepOnTop), g.KeepOnTop != 0);
    SetWindowTopMost(topMost_.get(), g.KeepOnTop != 0 ? 1 : 0);
    // Behind Preferences.
    size_t preferences = 0;
    // FindChildItem also reports the position. Preferences is item 13 counted from 0, separators
    // included, so Options goes in at 14, ahead of the separator. If it were not found, the last
    // position is used and Options lands at the end.
    if (helpMenu_->FindChildItem(MenuItemOfCommand(kCmdPreferences), &preferences) == nullptr) preferences = helpMenu_->GetMenuItemCount() - 1;
    helpMenu_->Insert(preferences + 1, wxID_ANY, "Options", optionsMenu_);
}

void CQel_GuiDlg::CreateTrayIcon() {
    trayBackend_ = std::make_unique<WxTrayBackend>();
    trayTimers_ = std::make_unique<WxTimerService>();
    // The tray icon takes the backend and the timer service by reference, so both are created
    // first, and both exit paths reset tray_ while they still exist.
    tray_ = std::make_unique<CTrayIcon>(*trayBackend_, *trayTimers_, 3, 8);
    tray_->SetFrame(2, 0, kResDialogIcon, 500);
    tray_->SetMode(2, 1);
    tray_->SetTip(2, kProductName);
    CTrayIcon::ClearHandlers();  // the table is shared by the process: this window's handlers only
    // A left press opens the Help menu at the pointer. PopupMenu expects client coordinates, so
    // the screen position is converted first.
    CTrayIcon::RegisterHandler(kWmLButtonDown, [this](std::uintptr_t, std::intptr_t) {
        if (helpMenu_) PopupMenu(helpMenu_.get(), ScreenToClient(wxGetMousePosition()));
        return 0;
    });
    // Undoes OnMinimize: Show reverses Hide, Iconize(false) reverses the plain minimize, and the
    // tray icon goes once the window is back.
    CTrayIcon::RegisterHandler(kWmLButtonDblClk, [this](std::uintptr_t, std::intptr_t) {
        Show();
        Iconize(false);
        Raise();
        if (tray_) tray_->Remove();
        return 0;
    });
    // Pointer moves and the right button over the icon are taken and do nothing; the menu belongs
    // to the left button.
    CTrayIcon::RegisterHandler(kWmMouseMove, [](std::uintptr_t, std::intptr_t) { return 0; });
    CTrayIcon::RegisterHandler(kWmRButtonUp, [](std::uintptr_t, std::intptr_t) { return 0; });
}

// ---- private messages ----

void CQel_GuiDlg::SetMessageHandler(unsigned message, std::function<long(std::uintptr_t, std::intptr_t)> handler) {
    port_->SetMessageHandler(message, std::move(handler));
}

bool CQel_GuiDlg::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return port_->Post(message, wParam, lParam);
}

long CQel_GuiDlg::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return port_->Send(message, wParam, lParam);
}

long CQel_GuiDlg::SendWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return Send(message, wParam, lParam);
}

void CQel_GuiDlg::PlayStartSound() { wxBell(); }

// ---- run state ----

void CQel_GuiDlg::RefreshControls() {
    // The Start face depends on the run state, so its bitmaps are reloaded and reapplied before
    // the caption and the enabled state below are set.
    if (skin_) {
        skin_->ReloadStartStopBitmaps();
        ApplyStartButtonFace();
    }
    // All captions, enabled states, focus and cursor come from this one result. An empty source
    // list keeps Start disabled in the ready state, so code that fills or empties the list has to
    // refresh afterwards.
    const MainControlsState c = ControlsForRunState(g_RunState, engineReported_, !g_SourceList.empty());
    GetButton(kIdBatch)->Hide();
    GetButton(kIdHome)->SetLabel("Home");
    GetButton(kIdLoad)->SetLabel("Load");
    GetButton(kIdBatch)->SetLabel("Batch");
    GetButton(kIdStart)->SetLabel(c.startCaption);
    GetButton(kIdHome)->Enable(true);
    GetButton(kIdLoad)->Enable(c.loadEnabled);
    GetButton(kIdStart)->Enable(c.startEnabled);
    GetButton(kIdBatch)->Enable(c.batchEnabled);
    // Focus is set after Enable, since a disabled control cannot take it. With kKeep the focus
    // stays where the user left it.
    if (c.focus == FocusTarget::kLoad) GetButton(kIdLoad)->SetFocus();
    if (c.focus == FocusTarget::kStart) GetButton(kIdStart)->SetFocus();
    SetCursor(wxCursor(c.waitCursor ? wxCURSOR_WAIT : wxCURSOR_ARROW));
    // Writes the label only when the text differs. In the error state the load prompt is replaced,
    // as Load is disabled there; other messages stay.
    if (const std::string text = GetStatusLineText(), shown = StatusTextForRunState(text, g_RunState); shown != text)
        SetStatusLineText(shown);
    status_->Refresh();
    fileInfo_->Refresh();
    GetButton(kIdStart)->Refresh();
    Refresh();
}

// Picks the way to end the current work from the run state: a probe is reset, a job is stopped,
// and otherwise nothing is called. On the way out it must run before the actions object is told
// that the program is closing.
void CQel_GuiDlg::StopRunningJob() {
    switch (StopActionFor(g_RunState)) {
        case StopAction::kReset: actions_->OnReset(); break;
        case StopAction::kStop: actions_->OnStop(); break;
        case StopAction::kNothing: break;
    }
}

// Called when the engine's start-up report has arrived. The flag is set first because the state
// rules enable nothing but Home without it; Load is then enabled directly, without a full refresh.
void CQel_GuiDlg::OnEngineReported() {
    engineReported_ = true;
    if (skin_) skin_->ReloadHomeFace();
    ApplyHomeFace();
    GetButton(kIdLoad)->Enable(true);
    GetButton(kIdLoad)->SetFocus();
    Refresh();
}

// ---- status line, file information, progress ----

void CQel_GuiDlg::SetStatusLineText(const std::string& text) {
    // The label is set from UTF-8 and read back as UTF-8, so the prompt timer can compare the text
    // with the prompt. Bytes that are not valid UTF-8 give an empty label.
    status_->SetLabel(wxString::FromUTF8(text));
    status_->Refresh();
}

std::string CQel_GuiDlg::GetStatusLineText() const { return status_->GetLabel().utf8_string(); }

void CQel_GuiDlg::SetFileInfoText(const std::string& text) {
    fileInfo_->SetLabel(wxString::FromUTF8(text));
    fileInfo_->Refresh();
}

std::string CQel_GuiDlg::GetFileInfoText() const { return fileInfo_->GetLabel().utf8_string(); }

void CQel_GuiDlg::ShowProgress(bool show) { progress_->Show(show); }
bool CQel_GuiDlg::IsProgressShown() const { return progress_->IsShown(); }
// The bar runs from 500 to 600 rather than from 0 to 100, so callers pass a percent and let
// ProgressPosition convert it: 40 percent is position 540.
void CQel_GuiDlg::SetProgressPercent(int percent) { progress_->SetPos(ProgressPosition(percent)); }

// Applied at start-up and again after a skin is chosen. The range must match the one
// ProgressPosition counts in, or the bar and its percent text would disagree.
void CQel_GuiDlg::ApplyProgressLook() {
    progress_->SetRange32(kProgressLow, kProgressHigh);
    CProgressPainter& painter = progress_->Painter();
    painter.SetTextFormat("%d%%", kProgressTextPercent);
    painter.ModifyStyle(kProgressVertical | kProgressReverse | kProgressSnake | kProgressRubber, 0);
    painter.barBrush = nullptr;
    painter.backgroundBrush = nullptr;
    progress_->SetTooltipFormat("%d%%", kProgressTextPercent);
    progress_->SetBarFont(&progressFont_, false);
    const Colorref background = skin_ ? skin_->GetConfig().progressBackground : 0xD7D7D7;
    const Colorref bar = skin_ ? skin_->GetConfig().progressBar : 0xFFAA7B;
    const Colorref text = skin_ ? skin_->GetConfig().progressText : 0xFFFFFF;
    progress_->SetBkColor(background);
    // The same colour at both ends turns the gradient into an even bar.
    progress_->SetBarColor(bar, bar);
    painter.barTextColour = painter.backgroundTextColour = text;
}

// Gives the text lines their font and the skin's colours, or fixed colours without a skin. It also
// settles which lines are visible: the status and file information are shown, the welcome line is
// hidden.
void CQel_GuiDlg::ApplyStatusFonts() {
    status_->SetTextFont(&statusFont_);
    status_->SetTextColor(skin_ ? skin_->GetConfig().tips : 0xFFFFFF, true);
    fileInfo_->SetTextFont(&statusFont_);
    fileInfo_->SetTextColor(skin_ ? skin_->GetConfig().fileInfo : 0xFFFFFF, true);
    welcome_->SetTextFont(&statusFont_);
    welcome_->Hide();
    status_->Show();
    fileInfo_->Show();
}

// ---- timers ----

void CQel_GuiDlg::StartTimer(int id, int milliseconds) {
    // The map lookup creates an empty slot for a new id, which is filled once and then reused.
    // Start on a running timer restarts it with the new interval. The timers repeat until stopped,
    // so a one-time use has to stop its own.
    auto& timer = timers_[id];
    if (!timer) timer = std::make_unique<wxTimer>(this, id);
    timer->Start(milliseconds);
}

// An id that was never started is ignored, so callers need not check first.
void CQel_GuiDlg::StopTimer(int id) {
    const auto it = timers_.find(id);
    if (it != timers_.end()) it->second->Stop();
}

bool CQel_GuiDlg::IsTimerRunning(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->IsRunning();
}

void CQel_GuiDlg::OnTimer(wxTimerEvent& event) {
    switch (event.GetId()) {
        case kTimerPrompt: {
            // The rules decide from the present text, the run state and the remaining periods
            // whether the prompt returns. The new countdown is stored in either case, otherwise a
            // shown message would never run out.
            const PromptTimerResult r = PromptTimerStep(GetStatusLineText(), g_RunState, promptCountdown_);
            if (r.restorePrompt) {
                SetStatusLineText(kLoadPrompt);
                Refresh();
            }
            promptCountdown_ = r.countdown;
            break;
        }
        case kTimerSecond:
            if (g_RunState == kRunRunning) {
                actions_->RefreshLiveItem();
                Refresh();
            }
            break;
        case kTimerSchedule:
            // Only a job that was started automatically is ended by the schedule; one started by
            // hand goes on. The timer is stopped in both cases, because it would otherwise fire
            // again after the same interval.
            if (g_RunState == kRunRunning && actions_->IsAutomaticStart()) {
                UiTrace(-1, "Arrived on schedule. Stop Ripping...");
                actions_->OnStop();
            }
            StopTimer(kTimerSchedule);
            break;
        case kTimerAdapters:
            actions_->OnAdapterDetectTimeout();
            break;
        default:
            event.Skip();
            break;
    }
}

// ---- skins ----

void CQel_GuiDlg::LoadSkins() {
    // Scans the skin folders, finds the current skin in the fresh list and loads it, or loads the
    // built-in one when there is nothing to choose. The settings index is updated here, so
    // BuildSkinsMenu has to run afterwards.
    GuiSettings& g = g_GuiSettings;
    skinList_ = std::make_unique<CSkinList>(g.SkinsFolder, UserSkinsFolder());
    skinList_->Scan();
    std::vector<std::string> paths;
    for (int i = 0; i < skinList_->GetCount(); ++i) paths.push_back(skinList_->GetAt(i)->path);
    // The saved path is looked up again because positions change when skins are added or removed.
    // With entries /a/blue and /b/blue and the current path /b/blue, entry 0 matches by its last
    // component, then entry 1 matches in full and ends the search, so the index becomes 1.
    g.CurrentSkinIndex = FindCurrentSkinIndex(paths, g.CurrentSkinPath, g.CurrentSkinIndex);
    skin_ = std::make_unique<CSkin>(skinSettings_, skinMessages_);
    // An index beyond the end is clamped: with 5 skins, index 9 loads entry 4. That value is
    // written back, so the menu's check mark and the saved setting agree with the skin in use.
    const int entry = SkinIndexToLoad(skinList_->GetCount(), g.CurrentSkinIndex);
    if (entry >= 0) {
        g.CurrentSkinIndex = entry;
        skin_->LoadSkin(skinList_->GetAt(entry)->path);
    } else {
        skin_->LoadDefaultSkin();
    }
}

// Leaves both pointers null, which the rest of the class reads as having no skin. Entry pointers
// obtained from the list are invalid afterwards.
void CQel_GuiDlg::FreeSkins() {
    skinList_.reset();
    skin_.reset();
}

void CQel_GuiDlg::BuildSkinsMenu() {
    if (skinsMenu_ == nullptr) {
        ShowAppMessage("Couldn't GetSubMenu\r\n");
        return;
    }
    while (skinsMenu_->GetMenuItemCount() > 0) skinsMenu_->Destroy(skinsMenu_->FindItemByPosition(0));
    // The old items are already gone at this point, so without skins the submenu stays empty.
    if (!skin_ || !skinList_ || skinList_->GetCount() == 0) return;
    const int count = skinList_->GetCount();
    for (int i = 0; i < count; ++i) {
        const wxString name = wxString::FromUTF8(skinList_->GetAt(i)->name);
        // Skins 0 to 11 get the commands 32775 to 32786 and can be chosen. The thirteenth would
        // need 32787, which is no skin command, so it goes to the disabled branch.
        if (SkinCommandPosition(kCmdFirstSkin + i) >= 0) {
            skinsMenu_->AppendCheckItem(MenuItemOfCommand(kCmdFirstSkin + i), name);
        } else {
            // Listed but not selectable; its own id keeps it clear of the other commands.
            skinsMenu_->Append(wxID_ANY, name)->Enable(false);
        }
    }
    // With 3 skins and index 7 the position is clamped to 3, giving command 32778, which has no
    // item, so nothing is checked. The FindItem test is needed because Check expects an existing
    // item.
    const int checked = kCmdFirstSkin + CheckedSkinPosition(count, g_GuiSettings.CurrentSkinIndex);
    if (skinsMenu_->FindItem(MenuItemOfCommand(checked)) != nullptr) skinsMenu_->Check(MenuItemOfCommand(checked), true);
}

// Switches to the skin at the menu position. The position doubles as the index into skinList_, so
// the menu and the list must come from the same scan. Without an entry there, the built-in skin is
// loaded and the stored path is emptied.
void CQel_GuiDlg::SelectSkin(unsigned id) {
    UiTrace(-1, "Click 'Select Menu item'");
    const int position = SkinCommandPosition(static_cast<int>(id));
    if (position < 0) return;
    GuiSettings& g = g_GuiSettings;
    const SkinFolderEntry* entry = skinList_ ? skinList_->GetAt(position) : nullptr;
    if (skin_) {
        if (entry != nullptr) skin_->LoadSkin(entry->path);
        else skin_->LoadDefaultSkin();
    }
    if (skinsMenu_ != nullptr) {
        // The old mark is cleared before CurrentSkinIndex is overwritten below, as the old index
        // is the only record of it. Choosing the current skin again clears its mark and sets it
        // once more.
        const int old = kCmdFirstSkin + g.CurrentSkinIndex;
        if (skinsMenu_->FindItem(MenuItemOfCommand(old)) != nullptr) skinsMenu_->Check(MenuItemOfCommand(old), false);
        if (skinsMenu_->FindItem(MenuItemOfCommand(static_cast<int>(id))) != nullptr) skinsMenu_->Check(MenuItemOfCommand(static_cast<int>(id)), true);
    }
    g.CurrentSkinIndex = position;
    // The path is stored beside the index so that the next start can find the skin even if its
    // position has changed.
    CopySettingText(g.CurrentSkinPath, entry != nullptr ? entry->path.c_str() : "");
    ApplyButtonSkins();
    RefreshControls();
    if (skin_) {
        ApplyProgressLook();
        ApplyStatusFonts();
        RelayoutBySkin();
    }
    Refresh();
}

// Loads the installer library, asks for a package and, after a successful install, rebuilds the
// skins. A cancelled dialog or a zero result leaves the present skin and menu untouched.
void CQel_GuiDlg::OnInstallSkin() {
    UiTrace(-1, "Click 'Install Skin' menu item. ");
    std::string reason;
    void* library = loader::Load("VtSkin.dll", &reason);
    if (library == nullptr) {
        ShowAppMessage("Failure in loading the dynamic link library! Error code: %s. \r\n Please download the the "
                       "product from %s and reinstall it",
                       reason.c_str(), kProductWebSite);
        return;
    }
    // Unloads the library on each way out below, the cancelled dialog included. The function
    // pointer bound next is valid only while this object lives.
    struct Release {
        void* library;
        ~Release() { loader::Unload(library); }
    } release{library};
    const auto install = loader::Bind<SkinInstallFn>(library, "Skin_Install");
    if (install == nullptr) {
        ShowAppMessage("Failure in loading the dynamic link library! Error code: the pointer of "
                       "function(fpInstallSkin) is null. \r\n Please download the the product from %s and reinstall it",
                       kProductWebSite);
        return;
    }
    CFECFileDialog dialog(true, "sks, zip", "*.sks;*.zip", kOfnHideReadOnly, "Skin Packages|*.sks;*.zip|All Files|*.*||",
                          this);
    if (dialog.DoModal() != kIdOk) return;
    if (install(GetHandle(), dialog.GetPathName().c_str()) == 0) return;
    // The old skin and list are dropped and the folders scanned again, so the new package appears
    // in the menu. LoadSkins then finds the current skin by its path, since the newcomer may have
    // shifted the positions.
    FreeSkins();
    LoadSkins();
    BuildSkinsMenu();
    ApplyButtonSkins();
    RefreshControls();
    if (skin_) RelayoutBySkin();
    Refresh();
}

// Gives a button its four state bitmaps from the skin. The caller must have checked that skin_
// exists and has this face, because neither is tested here.
void CQel_GuiDlg::ApplyBitmapFace(CImageButton* button, int face) {
    button->FreeImages(true);
    button->SetStateBitmaps({skin_->GetFace(face, 0), kKey}, {skin_->GetFace(face, 1), kKey},
                            {skin_->GetFace(face, 2), kKey}, {skin_->GetFace(face, 3), kKey});
    // The button takes the size of its image, so a face with other dimensions changes the button's
    // size as well.
    button->SizeToImage();
    // The key-colour pixels show the skin behind the button, not a button-face fill.
    button->SetTransparent(false);
}

// Turns a button into a text button. The images are freed first because FaceButton draws no
// caption while a bitmap is set; after a change from a bitmap skin the button would otherwise keep
// its old picture.
void CQel_GuiDlg::ApplyTextFace(CImageButton* button, Colorref focus, Colorref in, Colorref out) {
    button->FreeImages(true);
    button->SetCaptionFont(&buttonFont_);
    button->SetTransparent(true);
    button->SetStateColor(5, focus, false);
    button->SetStateColor(1, in, false);
    button->SetStateColor(3, out, false);
}

void CQel_GuiDlg::ApplyIconFace(CImageButton* button, int face, int icon, const char* tip) {
    // The title-bar buttons carry their tooltip with a skin's faces and with the icons alike.
    button->SetTipText(tip, true);
    if (skin_ && skin_->HasFace(face)) {
        ApplyBitmapFace(button, face);
        return;
    }
    // Reached without a skin, or when the skin has no bitmap for this face, so the title-bar
    // buttons still show something to press.
    button->SetIcons(icon, 0);
    button->SetTransparent(false);
}

// Chooses the look for each button separately, as a skin may supply bitmaps for some faces and
// only text colours for others. It must run again whenever skin_ is replaced.
void CQel_GuiDlg::ApplyButtonSkins() {
    CImageButton* load = GetButton(kIdLoad);
    CImageButton* batch = GetButton(kIdBatch);
    if (skin_) {
        const SkinConfig& c = skin_->GetConfig();
        ApplyHomeFace();
        if (skin_->HasFace(kFaceLoad)) ApplyBitmapFace(load, kFaceLoad);
        else ApplyTextFace(load, c.loadFocus, c.loadIn, c.loadOut);
        ApplyStartButtonFace();
        if (skin_->HasFace(kFaceBatch)) ApplyBitmapFace(batch, kFaceBatch);
        else ApplyTextFace(batch, c.batchFocus, c.batchIn, c.batchOut);
    } else {
        for (int id : {kIdHome, kIdLoad, kIdStart, kIdBatch})
            ApplyTextFace(GetButton(id), kDefaultFocusColour, kDefaultInColour, kDefaultOutColour);
    }
    ApplyIconFace(GetButton(kIdMin), kFaceMin, kResMinIcon, "Minimize");
    ApplyIconFace(GetButton(kIdHelp), kFaceInfo, kResHelpIcon, "Help");
    ApplyIconFace(GetButton(kIdClose), kFaceClose, kResCloseIcon, "Close");
}

void CQel_GuiDlg::ApplyStartButtonFace() {
    CImageButton* start = GetButton(kIdStart);
    // Uses the same state rules as RefreshControls, so the face and the caption cannot disagree
    // about whether the button starts or stops.
    const int face = ControlsForRunState(g_RunState, engineReported_, !g_SourceList.empty()).stopFace ? kFaceStop : kFaceConvert;
    if (skin_ && skin_->HasFace(face)) {
        ApplyBitmapFace(start, face);
    } else if (skin_) {
        const SkinConfig& c = skin_->GetConfig();
        ApplyTextFace(start, c.startFocus, c.startIn, c.startOut);
    } else {
        ApplyTextFace(start, kDefaultFocusColour, kDefaultInColour, kDefaultOutColour);
    }
}

void CQel_GuiDlg::ApplyHomeFace() {
    CImageButton* home = GetButton(kIdHome);
    if (skin_ && skin_->HasFace(kFaceHome)) {
        ApplyBitmapFace(home, kFaceHome);
    } else {
        home->FreeImages(true);
        home->SetLabel("Home");
        home->SetCaptionFont(&buttonFont_);
        home->SetTransparent(false);
    }
    home->Show();
}

// Calls SetTransparent again, after painting and on activation, for the buttons without a
// mouse-inside bitmap. Buttons that have one keep what ApplyBitmapFace set up.
void CQel_GuiDlg::RefreshTransparentButtons() {
    for (auto& [id, button] : buttons_) {
        if (!button->HasStateBitmap(image_button::kIn)) button->SetTransparent(false);
    }
}

// Puts the window at the stored position if that lies on the desktop. On a desktop 1920 by 1080, a
// stored x of -500 becomes 430 and a stored y of 2000 becomes 432. With OnTop set the window is
// only moved and keeps its size.
void CQel_GuiDlg::PlaceWindow() {
    GuiSettings& g = g_GuiSettings;
    const wxRect desktop = wxGetClientDisplayRect();
    const WindowPlacement p = PlaceMainWindow(g.XPosition, g.YPosition, desktop.width, desktop.height);
    if (g.OnTop) {
        SetWindowTopMost(topMost_.get(), 1);
        Move(p.x, p.y);
    } else if (skin_) {
        SetSize(p.x, p.y, skin_->GetWidth(), skin_->GetHeight());
    } else {
        SetSize(p.x, p.y, kDefaultWindowWidth, kDefaultWindowHeight);
    }
    // Comes after the size has been set, because centring depends on it.
    if (p.centre) CentreOnScreen();
    // The skin's layout puts the window at the stored position: store where it was placed.
    const wxPoint at = GetPosition();
    // OnMove does not store positions during start-up, so the result is recorded here.
    g.XPosition = at.x;
    g.YPosition = at.y;
}

// Without a skin there is nothing to arrange, and the present layout and shape stay.
void CQel_GuiDlg::RelayoutBySkin() {
    if (!skin_) return;
    skin_->LayoutControls(this);
    skin_->ApplyWindowRegion(this);
}

// ---- commands ----

void CQel_GuiDlg::OnButton(wxCommandEvent& event) { OnCommandId(event.GetId()); }
// Only menu ids are converted. Button ids never went through MenuItemOfCommand, so OnButton passes
// them on as they are.
void CQel_GuiDlg::OnMenu(wxCommandEvent& event) { OnCommandId(CommandOfMenuItem(event.GetId())); }

// Button and menu ids share this dispatcher. Page commands and skin commands are number ranges and
// are tested first; the switch handles single commands, and an id it does not know, such as
// kCmdStopChannel0, goes to the actions object. A new command must therefore lie outside both
// ranges.
void CQel_GuiDlg::OnCommandId(int id) {
    if (IsPageCommand(id)) {
        ForwardToActivePage(static_cast<unsigned>(id));
        return;
    }
    if (SkinCommandPosition(id) >= 0) {
        SelectSkin(static_cast<unsigned>(id));
        return;
    }
    std::string folder;
    GetProgramDirectory(&folder);
    switch (id) {
        case kIdHome:
            UiTrace(-1, "Click 'Home'. ");
            OpenInShell(kProductWebSite, 5);
            break;
        case kIdLoad:
            UiTrace(-1, "Click 'Load'. ");
            actions_->OnLoadUrl();
            break;
        case kIdBatch: actions_->ShowBatchConvert(); break;
        case kIdStart: actions_->OnStartButton(); break;
        case kIdClose:
        case kCmdExit: OnExit(); break;
        case kIdMin: OnMinimize(); break;
        case kIdHelp: OnHelpButton(); break;
        case kCmdHelpTopics: OnHelpTopics(); break;
        case kCmdHomePage:
            UiTrace(-1, "Click 'On Line' menu item. ");
            OpenInShell(kProductWebSite, 5);
            break;
        case kCmdContactUs:
            UiTrace(-1, "Click 'mail' menu item. ");
            OpenInShell(kSupportAddress, 5);
            break;
        case kCmdAbout:
        case kCmdAboutBox: ShowAboutDialog(); break;
        case kCmdLoadFiles: actions_->OnLoadFiles(); break;
        case kCmdLoadUrl: actions_->OnLoadUrl(); break;
        case kCmdLoadXmRadio: actions_->OnLoadXmRadio(); break;
        case kCmdStartRipping: actions_->OnStartRipping(); break;
        case kCmdStartDownloading:
            UiTrace(-1, "Click 'Start'. ");
            actions_->ShowDownloadSettings();
            break;
        case kCmdPreferences: actions_->ShowPreferences(); break;
        case kCmdCommandLine: OpenInShell(CommandFilePath(folder).c_str(), 5); break;
        case kCmdInstallSkin: OnInstallSkin(); break;
        case kCmdOpenUrl: actions_->ShowFileDownloadDialog(); break;
        case kCmdAutoRecord:
        case kCmdKeepOnTop:
        case kCmdBeeps:
        case kCmdSchedulers: ToggleOption(id); break;
        case kCmdViewLog: OpenInShell(LogFilePathFor(folder).c_str(), 5); break;
        default: actions_->OnCommand(id); break;
    }
}

void CQel_GuiDlg::ShowAboutDialog() {
    UiTrace(-1, "Click 'About' menu item. ");
    actions_->ShowAboutDialog();
}

void CQel_GuiDlg::ForwardToActivePage(unsigned id) { actions_->ForwardToActivePage(id); }

void CQel_GuiDlg::OnHelpTopics() {
    UiTrace(-1, "Click 'Help' menu item. ");
    std::string folder;
    GetProgramDirectory(&folder);
    OpenInShell(HelpFilePath(folder).c_str(), 5);  // a failure is not reported
}

// Hides the window only after the tray icon has been shown. The tests run from left to right, so
// the icon is not tried without a notification area, and a failure falls back to a normal
// minimize; hiding without an icon would leave the user no way back.
void CQel_GuiDlg::OnMinimize() {
    UiTrace(-1, "Click 'Min'. ");
    // Into the notification area where the desktop has one and the icon could be shown.
    if (tray_ && WxTrayBackend::IsAvailable() && tray_->Show(2, 1)) Hide();
    else Iconize(true);
}

void CQel_GuiDlg::OnHelpButton() {
    UiTrace(-1, "Click 'Help' Menu item.");
    if (!helpMenu_) return;
    // Opens the menu just under the button. GetBottom is the last row inside the rectangle: a
    // button at y 10 with height 16 ends at row 25, and the menu starts at 26.
    const wxRect r = GetButton(kIdHelp)->GetRect();
    PopupMenu(helpMenu_.get(), r.GetLeft(), r.GetBottom() + 1);
}

// Flips a setting in memory and updates its menu item; EndModal writes the settings out. Nothing
// happens before BuildOptionsMenu has run.
void CQel_GuiDlg::ToggleOption(int id) {
    if (optionsMenu_ == nullptr) return;
    GuiSettings& g = g_GuiSettings;
    // A missing item is skipped, so a command with no entry in the Options menu still changes its
    // setting.
    auto retitle = [this](int item, const char* text) {
        if (wxMenuItem* found = optionsMenu_->FindItem(MenuItemOfCommand(item))) found->SetItemLabel(text);
    };
    switch (id) {
        case kCmdAutoRecord:
            g.AutoRecord = g.AutoRecord ? 0 : 1;
            retitle(id, AutoRecordItemText(g.AutoRecord != 0));
            actions_->AutoRecordChanged();
            break;
        case kCmdSchedulers:
            g.SchedulersOn = g.SchedulersOn ? 0 : 1;
            retitle(id, SchedulerItemText(g.SchedulersOn != 0));
            break;
        case kCmdBeeps:
            g.BeepsOn = g.BeepsOn ? 0 : 1;
            retitle(id, BeepsItemText(g.BeepsOn != 0));
            break;
        case kCmdKeepOnTop:
            g.KeepOnTop = g.KeepOnTop ? 0 : 1;
            // The window flag and the check mark are both set from the new value, so they follow
            // the setting and not the toolkit's own toggling of the item.
            SetWindowTopMost(topMost_.get(), g.KeepOnTop);
            optionsMenu_->Check(MenuItemOfCommand(id), g.KeepOnTop != 0);
            break;
        default: break;
    }
}

// ---- the exit path ----

void CQel_GuiDlg::OnExit() {
    // A repeated exit request during the shutdown ends here. jobStoppedForExit_ tells EndModal
    // that the stop below has been done.
    if (ending_) return;
    UiTrace(-1, "Click 'exit'. ");
    StopRunningJob();
    jobStoppedForExit_ = true;
    EndModal();
}

void CQel_GuiDlg::OnClose(wxCloseEvent&) {
    // The window's close box ends the program like the Close button, without its trace.
    EndModal();
}

// The common end of both exit paths. The job is stopped before SetClosing, and the port is closed
// before the cleanup so that late messages from engine threads are no longer queued.
void CQel_GuiDlg::EndModal() {
    if (ending_) return;
    // Set before anything else, so that a close arriving while the job is being stopped returns at
    // once; it also stops OnMove from changing the position that is about to be saved.
    ending_ = true;
    // The job is stopped once on the way out: a second cancel of the same job would only
    // report a failure while the program ends.
    if (!jobStoppedForExit_) StopRunningJob();
    jobStoppedForExit_ = true;
    actions_->SetClosing();
    port_->Close();
    // Saved before ExitCleanup, because that call ends the process and nothing placed after it
    // would run.
    SaveGuiSettings(&g_GuiSettings);
    ExitCleanup();
}

// Takes the program down in order: the source lists, the scheduler and the recordings windows, the
// skins, the engine, then the timers and the tray icon. The default processEnd_ does not return,
// so further cleanup has to go before it.
void CQel_GuiDlg::ExitCleanup() {
    g_SourceList.clear();
    g_ParsedUrls.clear();
    actions_->StopAlarmScheduler();
    actions_->DestroyRecordingsWindows();
    g_LogSink = nullptr;
    FreeSkins();
    actions_->EndCore();
    for (auto& [id, timer] : timers_) timer->Stop();
    tray_.reset();  // removes the icon from the notification area
    CTrayIcon::ClearHandlers();
    processEnd_(UnattendedExitStatus());
}

// ---- painting, moving, activation ----

bool CQel_GuiDlg::GetBackgroundBehind(const wxRect& rect, wxBitmap* out) {
    // Gives a child the piece of skin that lies behind it. False means there is no skin or no
    // valid bitmap for the rectangle; in the second case *out has been overwritten all the same.
    if (!skin_) return false;
    *out = skin_->GetSubBitmap(rect);
    return out->IsOk();
}

void CQel_GuiDlg::OnPaint(wxPaintEvent&) {
    // wx requires a paint DC in a paint handler even if nothing is drawn; without it some
    // platforms keep sending paint events.
    wxPaintDC dc(this);
    if (skin_) {
        skin_->Paint(dc);
    } else {
        // Without a skin the area is filled by hand, because the background style set in the
        // constructor switches the toolkit's erasing off.
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
    RefreshTransparentButtons();
}

void CQel_GuiDlg::OnSize(wxSizeEvent& event) {
    // The shape has to follow the size. Without a skin the full rectangle is set, which also
    // removes the outline a former skin may have left.
    if (skin_) skin_->ApplyWindowRegion(this);
    else SetShape(wxRegion(wxRect(wxPoint(0, 0), GetClientSize())));
    event.Skip();
}

void CQel_GuiDlg::OnMove(wxMoveEvent& event) {
    // Moves made during start-up or shutdown are not the user's and must not replace the stored
    // position.
    if (engineStarted_ && !ending_) {
        const wxPoint at = GetPosition();
        g_GuiSettings.XPosition = at.x;
        g_GuiSettings.YPosition = at.y;
    }
    event.Skip();
}

// Remembers where inside the window the press happened. With the window at (100, 50) and a press
// at (130, 60) the offset is (30, 10); when the mouse reaches (200, 90) the window moves to (170,
// 80).
void CQel_GuiDlg::StartDrag(const wxPoint& screen) {
    dragging_ = true;
    dragOffset_ = screen - GetPosition();
    // Captured only once, since OnLeftUp releases once. The capture keeps the motion events coming
    // when the pointer leaves the window or the press began on a text line.
    if (!HasCapture()) CaptureMouse();
}

void CQel_GuiDlg::OnLeftDown(wxMouseEvent& event) { StartDrag(ClientToScreen(event.GetPosition())); }

void CQel_GuiDlg::OnMotion(wxMouseEvent& event) {
    // Works in screen coordinates, because client coordinates shift with the window as it moves.
    // The button test stops the window from following the pointer if the release was missed.
    if (dragging_ && event.LeftIsDown()) Move(ClientToScreen(event.GetPosition()) - dragOffset_);
}

void CQel_GuiDlg::OnLeftUp(wxMouseEvent&) {
    if (!dragging_) return;
    dragging_ = false;
    // The capture may already have been lost, and ReleaseMouse must not be called without it.
    if (HasCapture()) ReleaseMouse();
}

void CQel_GuiDlg::OnActivate(wxActivateEvent& event) {
    // Only gaining activation matters here. Skip lets the toolkit carry on with its own handling
    // in both cases.
    if (event.GetActive()) {
        RefreshTransparentButtons();
        actions_->OnMainWindowActivated();
    }
    event.Skip();
}
