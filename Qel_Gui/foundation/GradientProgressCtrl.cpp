/*
 * Puts a progress bar on screen by joining a wx window to a painter object that holds the range,
 * position, step and colours. Setters for the bar's data pass their value to the painter and then
 * call Changed, which queues a repaint; the paint handler later draws whatever the painter holds
 * by then. The link also runs the other way: the painter reads its style from the window, and its
 * position hook leads to UpdateTooltip. The painter is built in Create, so a default-constructed
 * control needs a successful Create before its other calls.
 */
#include "GradientProgressCtrl.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cstring>

#include "DCGuards.h"
#include "WxPaint.h"

// The painter part: its style is the window's style; a position change refreshes the tooltip.
class CGradientProgressCtrl::PainterPart : public CProgressPainter {
public:
    PainterPart(CGradientProgressCtrl& owner, const SystemColours& sys) : CProgressPainter(sys), owner_(owner) {}
    std::uint32_t GetStyle() const override { return static_cast<std::uint32_t>(owner_.GetWindowStyleFlag()) & 0xFFFFu; }
    // Touches the low 16 bits alone, so wx's own flags above them, such as the border style,
    // survive. Bits are removed before others are added, so a bit named in both ends up set:
    // removing 0x10 and adding 0x01 turns 0xF0 into 0xE1.
    void ModifyStyle(std::uint32_t remove, std::uint32_t add) override {
        const long style = owner_.GetWindowStyleFlag();
        owner_.SetWindowStyleFlag((style & ~static_cast<long>(remove & 0xFFFFu)) | static_cast<long>(add & 0xFFFFu));
        owner_.Refresh();
    }
    void OnPosChanged(int position) override { owner_.UpdateTooltip(position); }
    void SetFormatOnly(const std::string& format) { textFormat_ = format; }

private:
    CGradientProgressCtrl& owner_;
};

bool CGradientProgressCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
    if (!wxControl::Create(parent, id, pos, size, (style & 0xFFFF) | wxBORDER_NONE, wxDefaultValidator, "progress"))
        return false;
    painter_ = std::make_unique<PainterPart>(*this, SystemColoursFromDesktop());
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CGradientProgressCtrl::OnPaint, this);
    stepTimer_.SetOwner(this, 11);
    shiftTimer_.SetOwner(this, 12);
    // One handler serves both timers; the id given to SetOwner tells OnTimer which one fired.
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { OnTimer(e.GetId()); });
    return true;
}

// Constructors and destructor are defined here, below PainterPart, because unique_ptr needs the
// complete type to delete the painter.
CGradientProgressCtrl::CGradientProgressCtrl() = default;

CGradientProgressCtrl::CGradientProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                             long style) {
    Create(parent, id, pos, size, style);
}

int CGradientProgressCtrl::GetPos() const { return painter_->GetPos(); }
int CGradientProgressCtrl::GetTextLength() const { return static_cast<int>(painter_->GetTextFormat().size()); }
CProgressPainter& CGradientProgressCtrl::Painter() { return *painter_; }

CGradientProgressCtrl::~CGradientProgressCtrl() {
    stepTimer_.Stop();
    shiftTimer_.Stop();
}

std::uint32_t CGradientProgressCtrl::SetRange(std::uint32_t packed) {
    // Both halves are unsigned 16-bit values: 0x00640000 gives 0 to 100. Negative or larger bounds
    // need SetRange32.
    return SetRange32(static_cast<int>(packed & 0xFFFF), static_cast<int>(packed >> 16));
}

std::uint32_t CGradientProgressCtrl::SetRange32(int lower, int upper) {
    // Packed before the painter takes the new bounds, since the caller gets the old pair back.
    const std::uint32_t old = PackProgressRange(painter_->GetLower(), painter_->GetUpper());
    painter_->SetRange(lower, upper);
    Changed();
    return old;
}

int CGradientProgressCtrl::GetRange(bool low, ProgressRange* range) const {
    if (range != nullptr) *range = {painter_->GetLower(), painter_->GetUpper()};
    return low ? painter_->GetLower() : painter_->GetUpper();
}

int CGradientProgressCtrl::SetPos(int position) {
    const int old = painter_->SetPos(position);
    Changed();
    return old;
}

int CGradientProgressCtrl::DeltaPos(int delta) {
    const int old = painter_->OffsetPos(delta);
    Changed();
    return old;
}

int CGradientProgressCtrl::SetStep(int step) {
    const int old = painter_->SetStep(step);
    Changed();
    return old;
}

int CGradientProgressCtrl::StepIt() {
    const int old = painter_->StepIt();
    Changed();
    return old;
}

Colorref CGradientProgressCtrl::SetBarColor(Colorref first, Colorref second) {
    // Because 0 means "no second colour", black cannot be the gradient's second colour here. The
    // return value is a constant, not the previous colour.
    painter_->SetColors({first, second == 0 ? first : second});
    Changed();
    return kClrDefault;
}

Colorref CGradientProgressCtrl::SetBkColor(Colorref colour) {
    painter_->backgroundColour = colour;
    Changed();
    return kClrDefault;
}

bool CGradientProgressCtrl::SetText(const std::string& format) {
    painter_->SetFormatOnly(format);
    Changed();
    return true;
}

int CGradientProgressCtrl::GetText(char* buffer, int size) const {
    // The size check also protects the subtraction below: a size of 0 would become a huge unsigned
    // count.
    if (buffer == nullptr || size <= 0) return 0;
    const std::string& text = painter_->GetTextFormat();
    // One byte is kept for the terminator: "12345" into a buffer of 4 copies "123" and returns 3.
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void CGradientProgressCtrl::SetBarFont(const wxFont* font, bool redraw) {
    // The pointer alone is kept and is read at each paint, so the font must outlive its use here
    // or be replaced first.
    font_ = font;
    if (redraw) Refresh();
}

void CGradientProgressCtrl::SetTimer(int id, int milliseconds) {
    // Runs repeatedly until KillTimer; starting a running timer restarts it with the new interval.
    // Ids other than 11 and 12 are ignored.
    if (id == 11) stepTimer_.Start(milliseconds);
    else if (id == 12) shiftTimer_.Start(milliseconds);
}

void CGradientProgressCtrl::KillTimer(int id) {
    if (id == 11) stepTimer_.Stop();
    else if (id == 12) shiftTimer_.Stop();
}

void CGradientProgressCtrl::OnTimer(int id) {
    if (id == 11) {
        StepIt();
    } else if (id == 12) {
        painter_->ShiftGradient(gradientShiftStep);
        Changed();
    }
}

void CGradientProgressCtrl::SetTooltipFormat(const std::string& format, std::uint32_t mode) {
    tipFormat_ = format;
    tipMode_ = mode & kProgressTextModeMask;
    // The tooltip needs both a format and a mode. If either is missing, it is removed only when
    // this method had switched it on.
    if (!tipFormat_.empty() && tipMode_ != 0) {
        // Set before the call below, because UpdateTooltip returns at once while the flag is
        // false.
        tipActive_ = true;
        UpdateTooltip(painter_->GetPos());
    } else if (tipActive_) {
        tipActive_ = false;
        UnsetToolTip();
    }
}

void CGradientProgressCtrl::UpdateTooltip(int position) {
    if (!tipActive_) return;
    const std::string text = FormatProgressText(
        tipFormat_, tipMode_, ProgressDisplayValue(tipMode_, position, painter_->GetLower(), painter_->GetUpper()));
    // An empty result leaves the previous tooltip in place.
    if (text.empty()) return;
    tipText_ = wxString::FromUTF8(text);
    SetToolTip(tipText_);
}

void CGradientProgressCtrl::DrawItem(wxDC& dc, bool direct) {
    const CFontGuard font(dc, font_);
    const CBkModeGuard mode(dc, wxBRUSHSTYLE_TRANSPARENT);
    WxPaintSurface surface(dc, this);
    const wxSize size = GetClientSize();
    painter_->DrawBar(surface, PxRect{0, 0, size.x, size.y}, direct);
}

void CGradientProgressCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DrawItem(dc, false);
}
