// The window side of the tray icon: the notification area over wxTaskBarIcon and the hidden
// windows' timers over wxTimer. Where the desktop has no notification area, IsAvailable() is
// false and the main window minimises as usual.
#pragma once

#include <wx/icon.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <utility>

#include "TrayIcon.h"

class WxTimerService : public TimerService {
public:
    WxTimerService();
    ~WxTimerService() override;
    void SetTimer(int window, unsigned id, unsigned elapseMs) override;
    void KillTimer(int window, unsigned id) override;
    void KillAllTimers(int window) override;
    unsigned DoubleClickTimeMs() const override;

private:
    class Timer;
    std::map<std::pair<int, unsigned>, std::unique_ptr<Timer>> timers_;
};

class WxTrayBackend : public TrayBackend {
public:
    WxTrayBackend();
    ~WxTrayBackend() override;
    bool Notify(TrayAction action, const TrayNotifyData& data) override;
    static bool IsAvailable();
    // The icon shown for an icon id (kTrayBlankIcon: fully transparent).
    static wxIcon IconFor(int iconId);
    // Passes a mouse message to the receiver, as the notification area's callback does.
    void Deliver(unsigned mouseMessage);

private:
    class TaskBarIcon;
    std::unique_ptr<TaskBarIcon> icon_;
    int receiver_ = 0;
};
