// Window-side helpers the controls share: colour and image conversions, the built-in images as
// wx bitmaps, the paint surface over a wxDC, the background a parent hands its children, and
// the text drawing of the classic DrawText flags.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/window.h>

#include <string>
#include <vector>

#include "BuiltinResources.h"
#include "PaintTypes.h"

inline wxColour ToWxColour(Colorref c) {
    return wxColour(static_cast<unsigned char>(ColorRed(c)), static_cast<unsigned char>(ColorGreen(c)),
                    static_cast<unsigned char>(ColorBlue(c)));
}
inline Colorref FromWxColour(const wxColour& c) { return MakeColorref(c.Red(), c.Green(), c.Blue()); }

// The desktop theme's colours.
SystemColours SystemColoursFromDesktop();

PixelBuffer PixelsFromImage(const wxImage& image);
// With alpha when the buffer has it.
wxImage ImageFromPixels(const PixelBuffer& pixels);

// Masks the key colour of the bitmap out (wx masked drawing); false when no mask can be made.
bool SetKeyMask(wxBitmap& bitmap, Colorref key);

// A built-in image as a bitmap; with `keyMask` the key colour 0xFF00FF is masked out.
// An invalid bitmap for an unknown id.
wxBitmap LoadBuiltinBitmap(int id, bool keyMask);

// A window that can hand its children the pixels behind them (the skinned main window gives
// the matching part of its skin bitmap).
class BackgroundProvider {
public:
    virtual ~BackgroundProvider() = default;
    // The background under `rect` (in the provider's client coordinates); false when none.
    virtual bool GetBackgroundBehind(const wxRect& rect, wxBitmap* out) = 0;
};

// The background behind `child` (the part of its parent under `area`, in the child's client
// coordinates), painted into dc at `area`: the parent's own pixels when it is a
// BackgroundProvider, else its background colour.
void PaintBackgroundBehind(wxWindow* child, wxDC& dc, const wxRect& area);
// The same as a bitmap of the child's client size.
wxBitmap CaptureBackgroundBehind(wxWindow* child);

// A brush a painter's owner gives (bar and background brushes of the progress bar).
class WxSurfaceBrush : public SurfaceBrush {
public:
    explicit WxSurfaceBrush(const wxBrush& brush) : brush_(brush) {}
    const wxBrush& Get() const { return brush_; }

private:
    wxBrush brush_;
};

// A PaintSurface over a wxDC; `window` is the window painted (for the background behind it).
class WxPaintSurface : public PaintSurface {
public:
    WxPaintSurface(wxDC& dc, wxWindow* window) : dc_(dc), window_(window) {}
    int BitsPerPixel() const override;
    void FillSolidRect(const PxRect& rect, Colorref colour) override;
    void FillWithBrush(const PxRect& rect, const SurfaceBrush& brush) override;
    void PaintBackdrop(const PxRect& rect) override;
    TextExtent MeasureText(const std::string& text) override;
    void DrawTextClipped(const std::string& text, int x, int y, Colorref colour, const PxRect& clip) override;
    void SetClipRects(const std::vector<PxRect>& rects) override;

private:
    wxDC& dc_;
    wxWindow* window_;
};

inline wxRect ToWxRect(const PxRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }
inline PxRect FromWxRect(const wxRect& r) { return PxRect{r.x, r.y, r.x + r.width, r.y + r.height}; }

// Lines of `text` broken at blanks to fit `width` (each word on its own line when none fits).
std::vector<wxString> WrapText(wxDC& dc, const wxString& text, int width);
// Draws text into a rectangle the way DrawText does with the given flags (TextFlags of
// HyperLinkLogic.h: alignment, vertical centring on a single line, word breaks, prefix
// characters and the three ellipsis kinds), in the DC's font and text colour.
void DrawTextInRect(wxDC& dc, const wxString& text, const wxRect& rect, std::uint32_t flags);
