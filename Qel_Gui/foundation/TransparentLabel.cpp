/*
 * Draws a label over whatever its parent shows behind it: Create() takes the desktop's text colour
 * and binds the paint event, and each paint goes through a buffered DC to DrawItem(), which lays
 * down the background first and the text over it.
 */
#include "TransparentLabel.h"

#include <wx/dcbuffer.h>

#include "DCGuards.h"
#include "WxPaint.h"

bool CTransparentStatic::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                const wxSize& size, std::uint32_t staticStyle) {
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE, wxDefaultValidator, "transparentstatic")) return false;
    SetLabel(label);
    staticStyle_ = staticStyle;
    textColour_ = SystemColoursFromDesktop().windowText;
    // wxAutoBufferedPaintDC in OnPaint() requires this style, which also stops the system from
    // erasing the window before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTransparentStatic::OnPaint, this);
    return true;
}

int CTransparentStatic::SetTextColor(Colorref colour, bool redraw) {
    textColour_ = colour;
    if (redraw) Refresh();
    return 1;
}

void CTransparentStatic::DrawItem(wxDC& dc) {
    const wxSize size = GetClientSize();
    PaintBackgroundBehind(this, dc, wxRect(0, 0, size.x, size.y));
    // A local copy that outlives the font guard, which is handed its address when font_ is null.
    const wxFont own = GetFont();
    const CFontGuard font(dc, font_ ? font_ : &own);
    const CBkModeGuard mode(dc, wxBRUSHSTYLE_TRANSPARENT);
    const CTextColorGuard colour(dc, ToWxColour(textColour_));
    DrawTextInRect(dc, GetLabel(), wxRect(0, 0, size.x, size.y), TransparentTextFlags(staticStyle_));
}

void CTransparentStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DrawItem(dc);
}
