// CLinkStatic: a static text shown as a web link: link, visited and hover colours, an
// underline (always, never or while hovered), a hand cursor, a tooltip with the address, a size
// that follows the text, and a click that opens the address. Only http, https and mailto
// addresses are opened, through the desktop opener started with an argument vector.
#pragma once

#include <wx/control.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>

#include "HyperLinkLogic.h"

class ShellOpener;

class CLinkStatic : public wxControl {
public:
    CLinkStatic() = default;
    CLinkStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, std::uint32_t staticStyle = kStaticLeft) {
        Create(parent, id, label, pos, size, staticStyle);
    }
    ~CLinkStatic() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, std::uint32_t staticStyle = kStaticLeft);

    // Keeps the address (also as the text when the text is empty), resizes, updates the tooltip.
    void SetURL(const wxString& address);
    const wxString& GetURL() const { return address_; }
    void SetUnderline(int mode);
    int GetUnderline() const { return underlineMode_; }
    void SetVisited(bool visited);
    bool IsVisited() const { return visited_; }
    bool IsOver() const { return over_; }
    // Opens the address; above 32 when done, else the code of ReportError's table.
    int GotoURL(const wxString& address, int showCommand);
    // The opener used by GotoURL; null takes the program's (g_GuiServices.shell, or xdg-open).
    void SetOpener(ShellOpener* opener) { opener_ = opener; }

    // Stops the hover timer, then destroys the window (Destroy does the same).
    bool DestroyWindow();
    bool Destroy() override;
    // Paints the link into a DC of its client size.
    void DrawItem(wxDC& dc);
    // What a click does: open, then mark visited or report the failure.
    void OnClicked();
    // The hover timer's tick: ends the hover when the cursor has left the link.
    void OnHoverTimer();
    // The colours, the auto-size flag and the underline mode, set directly by the owner.
    Colorref linkColour = hyperlink::kLinkColour;
    Colorref visitedColour = hyperlink::kVisitedColour;
    Colorref hoverColour = hyperlink::kHoverColour;
    bool autoSize = true;

protected:
    virtual void PreSubclassWindow();
    virtual void ReportError(int code);
    Colorref CurrentColour() const;
    const wxFont& CurrentFont() const;
    void ResizeToText();
    // Where the mouse is, in client coordinates (tests move a fake cursor).
    virtual wxPoint CursorPosition() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);

    wxString address_;
    std::uint32_t staticStyle_ = 0;
    bool over_ = false;
    bool visited_ = false;
    int underlineMode_ = -1;
    wxFont underlinedFont_, plainFont_;
    wxTimer hoverTimer_;
    ShellOpener* opener_ = nullptr;
};
