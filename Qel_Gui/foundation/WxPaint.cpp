/*
 * Bridges the toolkit-neutral pixel, colour and surface types to wxWidgets drawing. Images pass
 * through PixelBuffer in both directions, and built-in bitmaps can get a key-colour mask on the
 * way. PaintBackgroundBehind() lets a child window look transparent by asking its parent for the
 * picture under it; the capture function and WxPaintSurface build on it. The text half strips
 * prefixes, wraps or shortens lines, and then draws them clipped to a rectangle. Pens, brushes,
 * text colours and text clipping are set through scoped changers, so the caller's DC gets its own
 * back.
 */
#include "WxPaint.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <memory>

#include "HyperLinkLogic.h"

SystemColours SystemColoursFromDesktop() {
    SystemColours s;
    s.btnFace = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    s.btnText = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    s.btnShadow = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    s.btnHighlight = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    s.windowText = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    s.captionText = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT));
    s.activeCaption = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION));
    s.gradientActiveCaption = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRADIENTACTIVECAPTION));
    // A desktop without caption gradients reports the same colour twice, which is taken as "no
    // gradient".
    s.gradientCaptions = s.gradientActiveCaption != s.activeCaption;
    return s;
}

PixelBuffer PixelsFromImage(const wxImage& image) {
    if (!image.IsOk()) return {};
    PixelBuffer out(image.GetWidth(), image.GetHeight());
    const unsigned char* rgb = image.GetData();
    // wxImage stores three bytes per pixel in the order red, green, blue, so pixel 2 is read from
    // bytes 6, 7 and 8.
    for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = MakeColorref(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    if (image.HasAlpha()) out.alpha.assign(image.GetAlpha(), image.GetAlpha() + out.pixels.size());
    return out;
}

wxImage ImageFromPixels(const PixelBuffer& pixels) {
    // The false skips clearing the pixels, since the loop overwrites them all. This relies on
    // pixels.pixels holding exactly width * height entries.
    wxImage image(pixels.width, pixels.height, false);
    unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < pixels.pixels.size(); ++i) {
        rgb[3 * i] = static_cast<unsigned char>(ColorRed(pixels.pixels[i]));
        rgb[3 * i + 1] = static_cast<unsigned char>(ColorGreen(pixels.pixels[i]));
        rgb[3 * i + 2] = static_cast<unsigned char>(ColorBlue(pixels.pixels[i]));
    }
    if (pixels.HasAlpha()) {
        // Allocates the channel that the copy below writes into; the alpha vector must have one
        // entry per pixel.
        image.SetAlpha();
        std::copy(pixels.alpha.begin(), pixels.alpha.end(), image.GetAlpha());
    }
    return image;
}

bool SetKeyMask(wxBitmap& bitmap, Colorref key) {
    auto mask = std::make_unique<wxMask>();
    // On failure the unique_ptr frees the mask and the bitmap stays as it was.
    if (!bitmap.IsOk() || !mask->Create(bitmap, ToWxColour(key))) return false;
    bitmap.SetMask(mask.release());  // the bitmap owns its mask from here on
    return true;
}

wxBitmap LoadBuiltinBitmap(int id, bool keyMask) {
    const PixelBuffer pixels = BuiltinImagePixels(id, false);
    if (pixels.width == 0) return wxBitmap();
    wxBitmap bitmap(ImageFromPixels(pixels));
    // Pure red plus blue, magenta, marks the pixels that are not drawn.
    if (keyMask) SetKeyMask(bitmap, 0xFF00FF);
    return bitmap;
}

void PaintBackgroundBehind(wxWindow* child, wxDC& dc, const wxRect& area) {
    wxWindow* parent = child->GetParent();
    // The fallback fill for a parent that supplies no picture; a window without a parent uses its
    // own colour.
    const wxDCBrushChanger brush(dc, wxBrush(parent ? parent->GetBackgroundColour() : child->GetBackgroundColour()));
    const wxDCPenChanger pen(dc, *wxTRANSPARENT_PEN);
    if (auto* provider = dynamic_cast<BackgroundProvider*>(parent)) {
        // The parent is asked in its own coordinates, while drawing uses the child's. For a child
        // at (10, 20) and an area at (2, 3), the parent is asked for (12, 23) and the picture is
        // drawn at (2, 3).
        const wxPoint at = child->GetPosition();
        wxBitmap behind;
        if (provider->GetBackgroundBehind(wxRect(at.x + area.x, at.y + area.y, area.width, area.height), &behind) &&
            behind.IsOk()) {
            dc.DrawBitmap(behind, area.x, area.y, false);
            return;
        }
    }
    dc.DrawRectangle(area);
}

wxBitmap CaptureBackgroundBehind(wxWindow* child) {
    const wxSize size = child->GetClientSize();
    // A bitmap needs at least one pixel each way, so a window with no size yet still gives a valid
    // result.
    wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
    wxMemoryDC dc(bitmap);
    PaintBackgroundBehind(child, dc, wxRect(0, 0, size.x, size.y));
    // Releases the bitmap from the DC before it is returned, as a selected bitmap should not be
    // used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

int WxPaintSurface::BitsPerPixel() const {
    const int depth = dc_.GetDepth();
    return depth > 0 ? depth : 32;
}

void WxPaintSurface::FillSolidRect(const PxRect& rect, Colorref colour) {
    if (rect.IsEmpty()) return;
    const wxDCBrushChanger brush(dc_, wxBrush(ToWxColour(colour)));
    const wxDCPenChanger pen(dc_, *wxTRANSPARENT_PEN);
    dc_.DrawRectangle(ToWxRect(rect));
}

void WxPaintSurface::FillWithBrush(const PxRect& rect, const SurfaceBrush& brush) {
    // Only brushes made for this kind of surface carry a wxBrush; others draw nothing.
    const auto* wx = dynamic_cast<const WxSurfaceBrush*>(&brush);
    if (wx == nullptr || rect.IsEmpty()) return;
    const wxDCBrushChanger changer(dc_, wx->Get());
    const wxDCPenChanger pen(dc_, *wxTRANSPARENT_PEN);
    dc_.DrawRectangle(ToWxRect(rect));
}

void WxPaintSurface::PaintBackdrop(const PxRect& rect) {
    if (window_ != nullptr) PaintBackgroundBehind(window_, dc_, ToWxRect(rect));
}

TextExtent WxPaintSurface::MeasureText(const std::string& text) {
    const wxSize size = dc_.GetTextExtent(wxString::FromUTF8(text));
    return {size.x, size.y};
}

void WxPaintSurface::DrawTextClipped(const std::string& text, int x, int y, Colorref colour, const PxRect& clip) {
    if (clip.IsEmpty()) return;
    const wxString s = wxString::FromUTF8(text);
    const wxSize size = dc_.GetTextExtent(s);
    const wxDCClipper clipper(dc_, ToWxRect(clip));
    const wxDCTextColourChanger textColour(dc_, ToWxColour(colour));
    // x is the middle of the text and y its bottom edge: text of 40 by 12 at (100, 50) starts at
    // (80, 38).
    dc_.DrawText(s, x - size.x / 2, y - size.y);
}

void WxPaintSurface::SetClipRects(const std::vector<PxRect>& rects) {
    // Setting a clip on a DC narrows the present one, so the old region must go first. An empty
    // list therefore means no clipping at all.
    dc_.DestroyClippingRegion();
    if (rects.empty()) return;
    wxRegion region;
    for (const PxRect& r : rects) region.Union(ToWxRect(r));
    // This call takes device coordinates, so the rectangles are not shifted or scaled by the DC's
    // origin and scale.
    dc_.SetDeviceClippingRegion(region);
}

std::vector<wxString> WrapText(wxDC& dc, const wxString& text, int width) {
    std::vector<wxString> lines;
    // The '\0' turns off wxSplit's escape character; otherwise a backslash before a separator
    // would join two pieces.
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        wxString line;
        for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
            const wxString candidate = line.empty() ? word : line + " " + word;
            // With characters 10 wide and a width of 50, "aa bb cc" gives "aa bb" (exactly 50
            // still fits) and "cc". A single word wider than the width is not split and gets a
            // line of its own.
            if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {

// Removes prefix characters: "&x" shows x, "&&" shows one '&'.
wxString StripPrefix(const wxString& text) {
    wxString out;
    for (size_t i = 0; i < text.length(); ++i) {
        // Skips the '&' and copies the next character unseen, so "A && B" gives "A & B". A '&' at
        // the very end has nothing to mark and is kept.
        if (text[i] == '&' && i + 1 < text.length()) ++i;
        out += text[i];
    }
    return out;
}

wxString Ellipsize(wxDC& dc, const wxString& text, int width, std::uint32_t flags) {
    if (dc.GetTextExtent(text).x <= width) return text;
    const wxString dots = "...";
    if (flags & kTextPathEllipsis) {
        // Keep the last path component and cut the front part.
        const int slash = text.Find('/', true);
        // "/home/user/file.txt" splits into the head "/home/user" and the tail "/file.txt"; the
        // head loses characters from its end until head, dots and tail fit. Without a slash the
        // whole text is the head.
        const wxString tail = slash == wxNOT_FOUND ? wxString() : text.Mid(static_cast<size_t>(slash));
        wxString head = slash == wxNOT_FOUND ? text : text.Left(static_cast<size_t>(slash));
        while (!head.empty() && dc.GetTextExtent(head + dots + tail).x > width) head.RemoveLast();
        // When even the dots and the last component are too wide, the path is cut at its end like
        // other text.
        if (!head.empty() || dc.GetTextExtent(dots + tail).x <= width) return head + dots + tail;
    }
    wxString cut = text;
    while (!cut.empty() && dc.GetTextExtent(cut + dots).x > width) {
        cut.RemoveLast();
        if ((flags & kTextWordEllipsis) && !(flags & kTextEndEllipsis)) {
            const int blank = cut.Find(' ', true);
            if (blank != wxNOT_FOUND && dc.GetTextExtent(cut + dots).x > width) cut = cut.Left(static_cast<size_t>(blank));
        }
    }
    // At the narrowest this is the dots alone, even if they are wider than the space; the caller's
    // clipping hides the rest.
    return cut + dots;
}

}  // namespace

void DrawTextInRect(wxDC& dc, const wxString& textIn, const wxRect& rect, std::uint32_t flags) {
    const wxString text = (flags & kTextNoPrefix) ? textIn : StripPrefix(textIn);
    std::vector<wxString> lines;
    if (flags & kTextSingleLine) {
        wxString one = text;
        // Single-line text keeps the words of its later lines, joined by blanks.
        one.Replace("\n", " ");
        lines.push_back(one);
    } else if (flags & kTextWordBreak) {
        lines = WrapText(dc, text, rect.width);
    } else {
        for (const wxString& l : wxSplit(text, '\n', '\0')) lines.push_back(l);
    }
    const bool ellipsis = (flags & (kTextEndEllipsis | kTextPathEllipsis | kTextWordEllipsis)) != 0;
    const int lineHeight = dc.GetCharHeight();
    int y = rect.y;
    // Vertical centring applies to single-line text only: a height of 20 and a line height of 14
    // start the text 3 below the top.
    if ((flags & kTextSingleLine) && (flags & kTextVCenter)) y = rect.y + (rect.height - lineHeight) / 2;
    const wxDCClipper clip(dc, rect);
    for (wxString line : lines) {
        if (ellipsis) line = Ellipsize(dc, line, rect.width, flags);
        const int w = dc.GetTextExtent(line).x;
        int x = rect.x;
        if ((flags & 0x3) == kTextCenter) x = rect.x + (rect.width - w) / 2;
        else if ((flags & 0x3) == kTextRight) x = rect.GetRight() + 1 - w;
        dc.DrawText(line, x, y);
        y += lineHeight;
    }
}
