/*
 * Connects the tray logic to wxWidgets. Each pair of window handle and timer id has its own
 * wxTimer, whose expiry goes to CHiddenWnd::TimerProc(). The backend turns Notify() calls into
 * wxTaskBarIcon calls and remembers the receiver's handle. Mouse events from the icon travel the
 * other way, through Deliver() to that window's procedure.
 */
#include "TrayIconWx.h"

#include <wx/bmpbndl.h>
#include <wx/settings.h>

#include "BuiltinResources.h"
#include "WxPaint.h"

// Holds the handle rather than a window pointer, so a tick for a window that has left the window
// table is ignored by TimerProc().
class WxTimerService::Timer : public wxTimer {
public:
    Timer(int window, unsigned id) : window_(window), id_(id) {}
    void Notify() override { CHiddenWnd::TimerProc(window_, id_, static_cast<unsigned>(wxGetLocalTimeMillis().GetLo())); }

private:
    int window_;
    unsigned id_;
};

WxTimerService::WxTimerService() = default;

WxTimerService::~WxTimerService() {
    for (auto& [key, timer] : timers_) timer->Stop();
}

void WxTimerService::SetTimer(int window, unsigned id, unsigned elapseMs) {
    // Creates an empty entry for a new pair. An existing timer is reused, and Start() on a running
    // wxTimer restarts it with the new interval.
    auto& timer = timers_[{window, id}];
    if (!timer) timer = std::make_unique<Timer>(window, id);
    timer->Start(static_cast<int>(elapseMs));
}

void WxTimerService::KillTimer(int window, unsigned id) {
    const auto it = timers_.find({window, id});
    // The stopped timer stays in the map for the next SetTimer(). This also matters because
    // KillTimer() is called from within the timer's own Notify(), where deleting it would destroy
    // a running object.
    if (it != timers_.end()) it->second->Stop();
}

void WxTimerService::KillAllTimers(int window) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == window) {
            it->second->Stop();
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

unsigned WxTimerService::DoubleClickTimeMs() const {
    const int ms = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    // wxWidgets reports -1 where the metric is unknown; 500 ms then stands in.
    return ms > 0 ? static_cast<unsigned>(ms) : 500u;
}

class WxTrayBackend::TaskBarIcon : public wxTaskBarIcon {
public:
    explicit TaskBarIcon(WxTrayBackend& owner) : owner_(owner) {
        Bind(wxEVT_TASKBAR_MOVE, [this](wxTaskBarIconEvent&) { owner_.Deliver(kWmMouseMove); });
        Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { owner_.Deliver(kWmLButtonDown); });
        Bind(wxEVT_TASKBAR_LEFT_UP, [this](wxTaskBarIconEvent&) { owner_.Deliver(kWmLButtonUp); });
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { owner_.Deliver(kWmLButtonDblClk); });
        Bind(wxEVT_TASKBAR_RIGHT_DOWN, [this](wxTaskBarIconEvent&) { owner_.Deliver(kWmRButtonDown); });
        Bind(wxEVT_TASKBAR_RIGHT_UP, [this](wxTaskBarIconEvent&) { owner_.Deliver(kWmRButtonUp); });
    }

private:
    WxTrayBackend& owner_;
};

WxTrayBackend::WxTrayBackend() : icon_(std::make_unique<TaskBarIcon>(*this)) {}

WxTrayBackend::~WxTrayBackend() {
    if (icon_->IsIconInstalled()) icon_->RemoveIcon();
}

bool WxTrayBackend::IsAvailable() { return wxTaskBarIcon::IsAvailable(); }

wxIcon WxTrayBackend::IconFor(int iconId) {
    wxIcon icon;
    if (iconId == kTrayBlankIcon) {
        wxImage blank(32, 32);
        // Allocates the alpha channel, without which GetAlpha() is null; the fill then sets all 32
        // * 32 pixels to fully transparent.
        blank.SetAlpha();
        std::fill(blank.GetAlpha(), blank.GetAlpha() + 32 * 32, 0);
        icon.CopyFromBitmap(wxBitmap(blank));
        return icon;
    }
    const wxBitmap bitmap = LoadBuiltinBitmap(iconId, true);
    if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
    return icon;
}

bool WxTrayBackend::Notify(TrayAction action, const TrayNotifyData& data) {
    // Kept from the latest call, so mouse events go to the window named last.
    receiver_ = data.receiver;
    // Removing an icon that is not installed counts as success.
    if (action == TrayAction::kDelete) return icon_->IsIconInstalled() ? icon_->RemoveIcon() : true;
    const wxIcon icon = IconFor(data.icon);
    // An id without a usable bitmap fails here and leaves the icon on show unchanged.
    if (!icon.IsOk()) return false;
    // SetIcon() both adds and replaces, so kAdd and kModify need no separate paths.
    return icon_->SetIcon(wxBitmapBundle(icon), wxString::FromUTF8(data.tip));
}

void WxTrayBackend::Deliver(unsigned mouseMessage) {
    CHiddenWnd::ClassWindowProc(receiver_, kTrayCallbackMessage, kTrayIconId, static_cast<std::intptr_t>(mouseMessage));
}
