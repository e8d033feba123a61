/*
 * Keeps one notification icon in step with a table of rows and turns raw mouse messages into
 * handler calls. Messages and timers arrive with a window handle, which the window table maps to
 * an object; CTrayMessageWnd then passes clicks to the process-wide handler table and timer 1 to
 * the icon. Timer 0 holds a left press back until a double click can no longer follow. Timer 1 is
 * a one-step animation clock: OnTimer() kills it, moves to the next frame and calls Show(), which
 * starts it again. The TimerService and the TrayBackend are held by reference and must outlive the
 * objects that use them.
 */
#include "TrayIcon.h"

#include <map>
#include <utility>

namespace {

// The window table: handle -> hidden window object.
std::map<int, CHiddenWnd*>& WindowTable() {
    static std::map<int, CHiddenWnd*> table;
    return table;
}

// The handler table: {mouse message, handler} in registration order.
std::vector<std::pair<unsigned, TrayHandler>>& HandlerTable() {
    static std::vector<std::pair<unsigned, TrayHandler>> table;
    return table;
}

bool g_classRegistered = false;
// Starts at 1 because handle 0 means "no window"; numbers are not reused after Destroy().
int g_nextHandle = 1;

}  // namespace

std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte left out, and it exists because the text is longer than
    // maxBytes. For "a\xC3\xA9" and a limit of 2, text[2] is a continuation byte, so cut drops to
    // 1 and only "a" is returned.
    size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the sequence that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

CHiddenWnd::CHiddenWnd(TimerService& timers) : timers_(timers) {}

CHiddenWnd::~CHiddenWnd() { Destroy(); }

bool CHiddenWnd::Create() {
    if (handle_ != 0) return true;
    g_classRegistered = true;
    handle_ = g_nextHandle++;
    WindowTable()[handle_] = this;
    return true;
}

void CHiddenWnd::Destroy() {
    if (handle_ == 0) return;
    // Timers and table entry are both found by the handle, so it is cleared last. A second call,
    // such as the one from the destructor, then returns at once.
    timers_.KillAllTimers(handle_);
    WindowTable().erase(handle_);
    handle_ = 0;
}

void CHiddenWnd::Reset() {}

std::intptr_t CHiddenWnd::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
    if (message == kWmTimer) OnTimer(message, static_cast<unsigned>(wParam), 0);
    return 1;
}

void CHiddenWnd::OnTimer(unsigned, unsigned, unsigned) {}

void CHiddenWnd::SetTimer(unsigned id, unsigned elapseMs) {
    if (handle_ != 0) timers_.SetTimer(handle_, id, elapseMs);
}

void CHiddenWnd::KillTimer(unsigned id) {
    if (handle_ != 0) timers_.KillTimer(handle_, id);
}

std::intptr_t CHiddenWnd::ClassWindowProc(int window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // The lookup lets a message for a window that has already been destroyed end here instead of
    // reaching a dead object.
    const auto it = WindowTable().find(window);
    if (it == WindowTable().end()) return 1;
    return it->second->WindowProc(message, wParam, lParam);
}

void CHiddenWnd::TimerProc(int window, unsigned id, unsigned time) {
    const auto it = WindowTable().find(window);
    if (it != WindowTable().end()) it->second->OnTimer(kWmTimer, id, time);
}

bool CHiddenWnd::IsClassRegistered() { return g_classRegistered; }

std::intptr_t CTrayMessageWnd::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == kTrayCallbackMessage) {
        const unsigned mouse = static_cast<unsigned>(lParam);
        if (mouse == kWmLButtonDown) {
            CTrayIcon::Pending() = {wParam, mouse};
            // The margin of 25 ms lets a double click that arrives right at the limit still cancel
            // the timer; with a double-click time of 500 ms the single click is reported after 525
            // ms.
            SetTimer(0, timers_.DoubleClickTimeMs() + 25);
            return 0;
        }
        // The second press comes as a double-click message, so the first press still waiting on
        // timer 0 is dropped and only the double-click handler runs. Other mouse messages leave
        // the waiting press alone.
        if (mouse == kWmLButtonDblClk) KillTimer(0);
        CTrayIcon::CallHandler(mouse, wParam, static_cast<std::intptr_t>(mouse));
    }
    return CHiddenWnd::WindowProc(message, wParam, lParam);
}

void CTrayMessageWnd::OnTimer(unsigned message, unsigned id, unsigned time) {
    if (id == 0) {
        // Timers repeat until killed, so without this one press would be reported again and again.
        KillTimer(0);
        const CTrayIcon::PendingClick click = CTrayIcon::Pending();
        CTrayIcon::CallHandler(kWmLButtonDown, click.wParam, static_cast<std::intptr_t>(click.message));
        return;
    }
    if (tray_ != nullptr) tray_->OnTimer(id);
    (void)message;
    (void)time;
}

// A row has at least two frames because blink mode in SetMode() writes frames[1] without checking.
// A negative row count gives an empty table. An owner passed in is not owned and is used until the
// destructor has run, so it must live longer than the icon.
CTrayIcon::CTrayIcon(TrayBackend& backend, TimerService& timers, int rows, int frames, CHiddenWnd* owner)
    : backend_(backend), timers_(timers), framesPerRow_(frames < 2 ? 2 : frames) {
    rows_.resize(static_cast<size_t>(rows < 0 ? 0 : rows));
    for (TrayRow& row : rows_) row.frames.resize(static_cast<size_t>(framesPerRow_));
    if (owner == nullptr) {
        ownWindow_ = std::make_unique<CTrayMessageWnd>(timers_, this);
        ownWindow_->Create();
        receiver_ = ownWindow_.get();
    } else {
        receiver_ = owner;
    }
}

CTrayIcon::~CTrayIcon() {
    Remove();
    if (ownWindow_) ownWindow_->Destroy();
}

void CTrayIcon::Reset() {
    rows_.clear();
    shown_ = false;
    currentRow_ = 0;
}

const TrayRow* CTrayIcon::GetRow(int row) const { return ValidRow(row) ? &rows_[static_cast<size_t>(row)] : nullptr; }

bool CTrayIcon::SetFrame(int row, int frame, int iconId, int delayMs) {
    if (!ValidRow(row) || frame < 0 || frame >= framesPerRow_) return false;
    TrayRow& r = rows_[static_cast<size_t>(row)];
    r.frames[static_cast<size_t>(frame)] = {iconId, delayMs};
    // lastFrame only grows here: setting frames 0 and 2 makes the animation run through 0, 1 and
    // 2, with frame 1 at its defaults.
    if (frame > r.lastFrame) r.lastFrame = frame;
    return true;
}

bool CTrayIcon::SetMode(int row, int mode) {
    if (!ValidRow(row)) return false;
    TrayRow& r = rows_[static_cast<size_t>(row)];
    r.mode = mode;
    if (mode == 3) {
        // Blinking is an animation of two frames, the icon and a transparent one. Setting
        // lastFrame to 1 keeps higher frames set earlier out of the cycle, and frame 1 loses
        // whatever icon it had.
        r.frames[1] = {kTrayBlankIcon, r.frames[0].delayMs};
        r.lastFrame = 1;
    }
    return true;
}

bool CTrayIcon::SetTip(int row, const std::string& text) {
    if (!ValidRow(row)) return false;
    TrayRow& r = rows_[static_cast<size_t>(row)];
    // The row keeps the longer text for the balloon; the tip sent to the notification area is cut
    // again to its smaller limit.
    r.tip = CutUtf8(text, kTrayTipBytes);
    if (shown_) {
        TrayNotifyData data;
        data.receiver = receiver_ ? receiver_->GetHandle() : 0;
        data.icon = rows_[static_cast<size_t>(currentRow_)].frames[static_cast<size_t>(
                                                                       rows_[static_cast<size_t>(currentRow_)].currentFrame)]
                        .icon;
        data.tip = CutUtf8(r.tip, kTrayShownTipBytes);
        data.balloon = r.tip;
        backend_.Notify(TrayAction::kModify, data);
    }
    return true;
}

bool CTrayIcon::Show(int row, int mode) {
    if (row == -1) row = currentRow_;
    if (!ValidRow(row)) return false;
    currentRow_ = row;
    if (mode != 0) SetMode(row, mode);
    TrayRow& r = rows_[static_cast<size_t>(row)];
    // The first Show() adds the icon and later ones change it; a row in mode 2 turns either into a
    // removal.
    TrayAction action = shown_ ? TrayAction::kModify : TrayAction::kAdd;
    if (r.mode == 2) action = TrayAction::kDelete;
    if (r.currentFrame < 0 || r.currentFrame >= framesPerRow_) r.currentFrame = 0;
    TrayNotifyData data;
    data.receiver = receiver_ ? receiver_->GetHandle() : 0;
    data.icon = r.frames[static_cast<size_t>(r.currentFrame)].icon;
    data.tip = CutUtf8(r.tip, kTrayShownTipBytes);
    data.balloon = r.tip;
    const bool result = backend_.Notify(action, data);
    shown_ = r.mode != 2;
    // Frame 0 gives the delay for the whole cycle, whichever frame is on show.
    if ((r.mode == 3 || r.mode == 4) && receiver_ != nullptr)
        receiver_->SetTimer(1, static_cast<unsigned>(r.frames[0].delayMs));
    return result;
}

void CTrayIcon::Remove() {
    // Makes a repeated call harmless: the destructor sends no second delete after an explicit
    // Remove().
    if (!shown_) return;
    if (receiver_ != nullptr) receiver_->KillTimer(1);
    TrayNotifyData data;
    data.receiver = receiver_ ? receiver_->GetHandle() : 0;
    backend_.Notify(TrayAction::kDelete, data);
    shown_ = false;
}

int CTrayIcon::OnTimer(unsigned id) {
    if (id != 1) return static_cast<int>(id) - 1;
    if (receiver_ != nullptr) receiver_->KillTimer(1);
    if (!ValidRow(currentRow_)) return 0;
    TrayRow& r = rows_[static_cast<size_t>(currentRow_)];
    ++r.currentFrame;
    // With lastFrame 2 the frames run 0, 1, 2, 0. The second test keeps the index inside the row's
    // frames.
    if (r.currentFrame > r.lastFrame || r.currentFrame >= framesPerRow_) r.currentFrame = 0;
    // Sends the new frame and, in modes 3 and 4, starts timer 1 again; in another mode the
    // animation ends here.
    Show(-1, 0);
    return 0;
}

void CTrayIcon::RegisterHandler(unsigned mouseMessage, TrayHandler handler) {
    HandlerTable().emplace_back(mouseMessage, std::move(handler));
}

int CTrayIcon::CallHandler(unsigned mouseMessage, std::uintptr_t wParam, std::intptr_t lParam) {
    // The search stops at the first entry for the message, even when its handler is empty, which
    // gives 0.
    for (auto& [message, handler] : HandlerTable())
        if (message == mouseMessage) return handler ? handler(wParam, lParam) : 0;
    return 0;
}

void CTrayIcon::ClearHandlers() { HandlerTable().clear(); }

CTrayIcon::PendingClick& CTrayIcon::Pending() {
    // One slot for the whole process: a later press on any icon overwrites the one still waiting.
    static PendingClick pending;
    return pending;
}
