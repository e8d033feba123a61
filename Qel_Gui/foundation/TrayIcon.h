// CTrayIcon: one icon in the desktop's notification area, with a tip text, optional frame
// animation or blinking, and mouse clicks delivered to handlers registered per mouse message,
// a single click told from a double click.
//
// The logic here needs no window system: the notification area is a TrayBackend and the timers
// of the hidden message window come from a TimerService. The window side (TrayIconWx.h)
// provides both over wxTaskBarIcon and wxTimer; tests provide fakes with a fake clock.
// Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Mouse and timer message numbers the tray reports (the classic window-message values).
inline constexpr unsigned kWmTimer = 0x0113;
inline constexpr unsigned kWmMouseMove = 0x0200;
inline constexpr unsigned kWmLButtonDown = 0x0201;
inline constexpr unsigned kWmLButtonUp = 0x0202;
inline constexpr unsigned kWmLButtonDblClk = 0x0203;
inline constexpr unsigned kWmRButtonDown = 0x0204;
inline constexpr unsigned kWmRButtonUp = 0x0205;

inline constexpr unsigned kTrayCallbackMessage = 4702;  // WM_USER + 3678
inline constexpr unsigned kTrayIconId = 1;
inline constexpr int kTrayBlankIcon = -1;               // the fully transparent icon
inline constexpr const char* kHiddenWindowClass = "SS_Wnd";
inline constexpr size_t kTrayTipBytes = 255;            // a row keeps at most this much of a tip
inline constexpr size_t kTrayShownTipBytes = 127;       // the notification area shows this much

// The longest start of `text` of at most `maxBytes` bytes that does not split a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// The timers of hidden windows. A timer that comes due calls CHiddenWnd::TimerProc with the
// window's handle and the id; a timer repeats until it is killed.
class TimerService {
public:
    virtual ~TimerService() = default;
    virtual void SetTimer(int window, unsigned id, unsigned elapseMs) = 0;
    virtual void KillTimer(int window, unsigned id) = 0;
    // Stops every timer of the window (it is being destroyed).
    virtual void KillAllTimers(int window) = 0;
    // The desktop's double-click time.
    virtual unsigned DoubleClickTimeMs() const = 0;
};

// CHiddenWnd: a window without a look that receives messages and timers. Windows are entered
// into the window table by their handle; messages and timers reach the object through it.
class CHiddenWnd {
public:
    explicit CHiddenWnd(TimerService& timers);
    virtual ~CHiddenWnd();
    CHiddenWnd(const CHiddenWnd&) = delete;
    CHiddenWnd& operator=(const CHiddenWnd&) = delete;

    // Creates the window (registering the window class once per process) and enters it into
    // the window table. True when created.
    bool Create();
    void Destroy();
    int GetHandle() const { return handle_; }

    virtual void Reset();
    // WM_TIMER goes on to OnTimer; returns 1.
    virtual std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    virtual void OnTimer(unsigned message, unsigned id, unsigned time);
    virtual void SetTimer(unsigned id, unsigned elapseMs);
    virtual void KillTimer(unsigned id);

    // The window class's procedure: finds the window in the window table and calls its
    // WindowProc; a window not in the table gets 1.
    static std::intptr_t ClassWindowProc(int window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // The shared timer procedure: finds the window the same way and calls its OnTimer.
    static void TimerProc(int window, unsigned id, unsigned time);
    static bool IsClassRegistered();

protected:
    TimerService& timers_;
    int handle_ = 0;
};

// A handler of a mouse message: (WPARAM, mouse message) -> int.
using TrayHandler = std::function<int(std::uintptr_t, std::intptr_t)>;

// One frame of a row's animation.
struct TrayFrame {
    int icon = 0;  // icon resource id, kTrayBlankIcon, or 0 for none
    int delayMs = 500;
};

// One icon configuration the object can switch between.
struct TrayRow {
    std::vector<TrayFrame> frames;
    int mode = 1;  // 1 static, 2 removed, 3 blink, 4 animate
    int currentFrame = 0;
    int lastFrame = 0;
    std::string tip;
};

enum class TrayAction { kAdd, kModify, kDelete };

// What one call to the notification area carries.
struct TrayNotifyData {
    unsigned id = kTrayIconId;
    unsigned callbackMessage = kTrayCallbackMessage;
    int receiver = 0;  // handle of the window that gets the callback message
    int icon = 0;
    std::string tip;      // at most kTrayShownTipBytes
    std::string balloon;  // the row's tip
    std::string balloonTitle;
    unsigned balloonTimeout = 3;
    unsigned balloonFlags = 0;
};

// The desktop's notification area.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    virtual bool Notify(TrayAction action, const TrayNotifyData& data) = 0;
};

class CTrayIcon;

// The hidden window a tray icon creates for itself: receives the tray's callback message, tells
// a single left click from a double click, and runs the animation timer.
class CTrayMessageWnd : public CHiddenWnd {
public:
    CTrayMessageWnd(TimerService& timers, CTrayIcon* tray) : CHiddenWnd(timers), tray_(tray) {}
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnTimer(unsigned message, unsigned id, unsigned time) override;

private:
    CTrayIcon* tray_;
};

class CTrayIcon {
public:
    // rows configurations of `frames` frames each (1 becomes 2). Without an owner the icon
    // creates its own hidden window and uses it as the receiver.
    CTrayIcon(TrayBackend& backend, TimerService& timers, int rows, int frames, CHiddenWnd* owner = nullptr);
    virtual ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    virtual void Reset();

    // False for a row or frame outside the table.
    bool SetFrame(int row, int frame, int iconId, int delayMs);
    bool SetMode(int row, int mode);
    bool SetTip(int row, const std::string& text);
    // Row -1: the current row; mode 0: keep. Returns the notification area's answer (false
    // also for a row outside the table).
    bool Show(int row, int mode);
    void Remove();
    // Timer 1 advances the animation and returns 0; other ids return id - 1.
    int OnTimer(unsigned id);

    // The handler table, shared by every tray icon of the process. The first handler
    // registered for a message is the one called.
    static void RegisterHandler(unsigned mouseMessage, TrayHandler handler);
    static int CallHandler(unsigned mouseMessage, std::uintptr_t wParam, std::intptr_t lParam);
    static void ClearHandlers();

    // The pending single click: the WPARAM and message of the last left-button press.
    struct PendingClick {
        std::uintptr_t wParam = 0;
        unsigned message = 0;
    };
    static PendingClick& Pending();

    bool IsShown() const { return shown_; }
    int GetCurrentRow() const { return currentRow_; }
    const TrayRow* GetRow(int row) const;
    CHiddenWnd* GetReceiver() const { return receiver_; }

private:
    bool ValidRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

    TrayBackend& backend_;
    TimerService& timers_;
    std::vector<TrayRow> rows_;
    int framesPerRow_;
    bool shown_ = false;
    int currentRow_ = 0;
    std::unique_ptr<CTrayMessageWnd> ownWindow_;
    CHiddenWnd* receiver_ = nullptr;
};
