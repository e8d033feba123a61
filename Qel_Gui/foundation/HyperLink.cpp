/*
 * Shows a text as a link, follows the mouse over it and opens its address on a click. Create sets
 * up the window and ends in PreSubclassWindow, which settles address, fonts, size and tooltip. The
 * first mouse move sets over_ and starts a timer, whose ticks end the hover once the cursor is
 * outside; colour and font are worked out from over_, visited_ and the underline mode at each
 * paint. A click runs through OnClicked to GotoURL, and the result code decides between marking
 * the link visited and reporting an error.
 */
#include "HyperLink.h"

#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/app.h>

#include "GuiServices.h"
#include "WxPaint.h"

bool CLinkStatic::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                         std::uint32_t staticStyle) {
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "link")) return false;
    SetLabel(label);
    staticStyle_ = staticStyle;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    hoverTimer_.SetOwner(this, static_cast<int>(hyperlink::kHoverTimerId));
    Bind(wxEVT_PAINT, &CLinkStatic::OnPaint, this);
    Bind(wxEVT_MOTION, &CLinkStatic::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CLinkStatic::OnLeftUp, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnHoverTimer(); });
    // Runs last because it reads the label and adds to the static style stored above.
    PreSubclassWindow();
    return true;
}

CLinkStatic::~CLinkStatic() { hoverTimer_.Stop(); }

bool CLinkStatic::DestroyWindow() { return Destroy(); }

bool CLinkStatic::Destroy() {
    // Stopped first so that no tick reaches a window that is being torn down.
    hoverTimer_.Stop();
    return wxControl::Destroy();
}

void CLinkStatic::PreSubclassWindow() {
    staticStyle_ |= kStaticNotify;
    // Address and label fill in for each other. With the label "Help" and no address, the address
    // becomes "Help", which GotoURL refuses until SetURL supplies a real one.
    if (address_.empty()) address_ = GetLabel();
    if (GetLabel().empty()) SetLabel(address_);
    wxFont font = GetFont();
    if (!font.IsOk()) font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    plainFont_ = font;
    underlinedFont_ = font;
    // wxFont copies split on a change, so plainFont_ stays without the underline.
    underlinedFont_.SetUnderlined(true);
    // Must follow the font setup, since the text is measured with underlinedFont_.
    ResizeToText();
    SetCursor(wxCursor(wxCURSOR_HAND));
    // Resets the mode, so a SetUnderline call made before Create has no lasting effect.
    underlineMode_ = -1;
    SetToolTip(address_);
}

void CLinkStatic::SetURL(const wxString& address) {
    address_ = address;
    if (GetLabel().empty()) SetLabel(address_);
    ResizeToText();
    SetToolTip(address_);
}

void CLinkStatic::SetUnderline(int mode) {
    if (mode == underlineMode_) return;
    underlineMode_ = mode;
    Refresh();
}

void CLinkStatic::SetVisited(bool visited) {
    visited_ = visited;
    Refresh();
}

Colorref CLinkStatic::CurrentColour() const {
    return hyperlink::TextColour(over_, visited_, linkColour, visitedColour, hoverColour);
}

const wxFont& CLinkStatic::CurrentFont() const {
    return hyperlink::Underlined(underlineMode_, over_) ? underlinedFont_ : plainFont_;
}

void CLinkStatic::ResizeToText() {
    if (!autoSize) return;
    wxClientDC dc(this);
    // Measured with the underlined font whatever is shown now, so the size does not change when
    // hovering.
    dc.SetFont(underlinedFont_);
    const wxSize text = dc.GetTextExtent(GetLabel());
    const wxSize borders = GetSize() - GetClientSize();
    const PxRect resized = hyperlink::ResizeToText(FromWxRect(GetRect()), text.x, text.y, borders.x, borders.y, staticStyle_);
    SetSize(ToWxRect(resized));
}

void CLinkStatic::DrawItem(wxDC& dc) {
    const wxSize size = GetClientSize();
    // Filling with the parent's colour makes the link look transparent on a plain background.
    dc.SetBrush(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetFont(CurrentFont());
    dc.SetTextForeground(ToWxColour(CurrentColour()));
    // The two low bits hold the alignment and have the same values in the static styles and the
    // text flags.
    std::uint32_t flags = staticStyle_ & 0x3;
    if (staticStyle_ & kStaticCenterImage) flags |= kTextVCenter | kTextSingleLine;
    // Without the no-prefix flag, an ampersand in an address such as "?a=1&b=2" would count as a
    // mnemonic mark.
    DrawTextInRect(dc, GetLabel(), wxRect(0, 0, size.x, size.y), flags | kTextNoPrefix);
}

void CLinkStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DrawItem(dc);
}

void CLinkStatic::OnMotion(wxMouseEvent& event) {
    // Only the first move of a hover repaints and starts the timer; later moves pass through.
    if (!over_) {
        over_ = true;
        Refresh();
        hoverTimer_.Start(hyperlink::kHoverTimerMs);
    }
    event.Skip();
}

wxPoint CLinkStatic::CursorPosition() const { return ScreenToClient(wxGetMousePosition()); }

void CLinkStatic::OnHoverTimer() {
    if (GetClientRect().Contains(CursorPosition())) return;
    over_ = false;
    hoverTimer_.Stop();
    Refresh();
    if (GetParent() != nullptr) {
        wxRect area = GetRect();
        // GetRect is in the parent's coordinates, as RefreshRect expects; the strip repainted
        // reaches 10 pixels below the link.
        area.height += 10;
        GetParent()->RefreshRect(area);
    }
}

void CLinkStatic::OnLeftUp(wxMouseEvent& event) {
    OnClicked();
    event.Skip();
}

void CLinkStatic::OnClicked() {
    // Cleared before opening, so the link is not left in its hover look while an error box is up.
    over_ = false;
    const int result = GotoURL(address_, 5 /* SW_SHOW */);
    // Codes above 32 mean success: 33 marks the link visited, while 31 or 2 ring the bell and show
    // a message. The button event below is sent in both cases.
    if (result > 32) {
        SetVisited(true);
    } else {
        wxBell();
        ReportError(result);
    }
    wxCommandEvent clicked(wxEVT_BUTTON, GetId());
    clicked.SetEventObject(this);
    ProcessWindowEvent(clicked);
}

int CLinkStatic::GotoURL(const wxString& address, int /*showCommand*/) {
    const std::string target = address.ToStdString(wxConvUTF8);
    if (!hyperlink::IsOpenableAddress(target)) return hyperlink::kNoAssociation;
    XdgShellOpener fallback;
    // The link's own opener wins, then the program's, then the local one, which lives just long
    // enough for this call.
    ShellOpener* opener = opener_ ? opener_ : (g_GuiServices.shell ? g_GuiServices.shell : &fallback);
    return opener->Open(target) ? hyperlink::kOpenDone : hyperlink::kFileNotFound;
}

void CLinkStatic::ReportError(int code) {
    wxMessageBox(wxString::FromUTF8(hyperlink::ErrorText(code)), wxTheApp ? wxTheApp->GetAppDisplayName() : "",
                 wxOK | wxICON_WARNING, this);
}
