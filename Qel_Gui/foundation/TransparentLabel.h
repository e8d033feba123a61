// CTransparentStatic: a static text drawn without a background of its own, in its own colour
// and font, so it can stand on the skinned main window. What lies behind it comes from its
// parent (BackgroundProvider, WxPaint.h).
#pragma once

#include <wx/control.h>

#include <cstdint>

#include "HyperLinkLogic.h"

class CTransparentStatic : public wxControl {
public:
    CTransparentStatic() = default;
    CTransparentStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, std::uint32_t staticStyle = kStaticLeft) {
        Create(parent, id, label, pos, size, staticStyle);
    }
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, std::uint32_t staticStyle = kStaticLeft);

    // Keeps the colour, repaints when asked; returns 1.
    int SetTextColor(Colorref colour, bool redraw);
    Colorref GetTextColor() const { return textColour_; }
    // The text font, not owned; null uses the window's font.
    void SetTextFont(const wxFont* font) { font_ = font; }
    std::uint32_t GetStaticStyle() const { return staticStyle_; }
    // Paints the label into a DC of its client size.
    void DrawItem(wxDC& dc);

private:
    void OnPaint(wxPaintEvent& event);

    const wxFont* font_ = nullptr;
    Colorref textColour_ = 0;
    std::uint32_t staticStyle_ = 0;
};
