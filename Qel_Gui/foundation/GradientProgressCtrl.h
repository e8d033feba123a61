// CGradientProgressCtrl: the progress bar window over a CProgressPainter. The painter's style
// bits live in the window style; the progress-bar calls are methods named after the messages
// they answer; timer 11 steps the bar and timer 12 moves the gradient.
#pragma once

#include <wx/control.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ProgressPainter.h"

// The range as PBM_GETRANGE fills it.
struct ProgressRange {
    int iLow = 0;
    int iHigh = 0;
};

inline constexpr Colorref kClrDefault = 0xFF000000u;

class CGradientProgressCtrl : public wxControl {
public:
    CGradientProgressCtrl();
    CGradientProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxDefaultSize, long style = 0xF0);
    ~CGradientProgressCtrl() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0xF0);

    // PBM_SETRANGE: lower in the low word, upper in the high word; returns the old pair packed the same way.
    std::uint32_t SetRange(std::uint32_t packed);
    // PBM_SETRANGE32.
    std::uint32_t SetRange32(int lower, int upper);
    // PBM_GETRANGE: lower when `low`, else upper; fills `range` when given.
    int GetRange(bool low, ProgressRange* range) const;
    int SetPos(int position);
    int DeltaPos(int delta);
    int SetStep(int step);
    int StepIt();
    int GetPos() const;
    // PBM_SETBARCOLOR: a gradient of the two colours; a second colour of 0 gives a solid bar.
    Colorref SetBarColor(Colorref first, Colorref second);
    Colorref SetBkColor(Colorref colour);
    // WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH: the bar's text format.
    bool SetText(const std::string& format);
    int GetText(char* buffer, int size) const;
    int GetTextLength() const;
    // WM_SETFONT / WM_GETFONT: the bar text's font, not owned.
    void SetBarFont(const wxFont* font, bool redraw);
    const wxFont* GetBarFont() const { return font_; }
    // The timers of the control: 11 steps, 12 moves the gradient by the gradient-shift step.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    void OnTimer(int id);

    void SetTooltipFormat(const std::string& format, std::uint32_t mode);
    void UpdateTooltip(int position);
    wxString GetTooltipText() const { return tipText_; }

    CProgressPainter& Painter();
    int gradientShiftStep = 0;

    // Paints the bar into a DC of the client size.
    void DrawItem(wxDC& dc, bool direct);

private:
    class PainterPart;
    void OnPaint(wxPaintEvent& event);
    void Changed() { Refresh(); }

    std::unique_ptr<PainterPart> painter_;
    const wxFont* font_ = nullptr;
    std::string tipFormat_;
    std::uint32_t tipMode_ = 0;
    wxString tipText_;
    bool tipActive_ = false;
    wxTimer stepTimer_, shiftTimer_;
};
