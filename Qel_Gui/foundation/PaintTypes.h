// Plain painting types shared by the controls: colour values, pixel rectangles, a small pixel
// buffer and the drawing surface the painters draw on. Nothing here needs a window system, so
// the painters' logic runs in tests without a display; the window side adapts a wxDC to
// PaintSurface (WxPaintSurface.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A colour as 0x00BBGGRR; kNoColor (-1 as unsigned) means "none" where a field allows it.
using Colorref = std::uint32_t;
inline constexpr Colorref kNoColor = 0xFFFFFFFFu;

constexpr Colorref MakeColorref(int r, int g, int b) {
    return static_cast<Colorref>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int ColorRed(Colorref c) { return static_cast<int>(c & 0xFF); }
constexpr int ColorGreen(Colorref c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int ColorBlue(Colorref c) { return static_cast<int>((c >> 16) & 0xFF); }

// left/top inclusive, right/bottom exclusive, as window rectangles are.
struct PxRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const PxRect&, const PxRect&) = default;
};

// Intersection of two rectangles (empty when they do not meet).
PxRect IntersectRect(const PxRect& a, const PxRect& b);

// An RGB image with an optional per-pixel alpha (255 opaque). Row-major, top row first.
struct PixelBuffer {
    int width = 0, height = 0;
    std::vector<Colorref> pixels;     // width * height
    std::vector<std::uint8_t> alpha;  // empty, or width * height
    PixelBuffer() = default;
    PixelBuffer(int w, int h, Colorref fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    Colorref At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Colorref& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    bool HasAlpha() const { return !alpha.empty(); }
    std::uint8_t AlphaAt(int x, int y) const { return alpha.empty() ? 255 : alpha[static_cast<size_t>(y) * width + x]; }
};

struct TextExtent {
    int cx = 0, cy = 0;
};

// A brush the owner of a painter made on the window side; the surface that made the kind of
// brush knows how to fill with it.
class SurfaceBrush {
public:
    virtual ~SurfaceBrush() = default;
};

// Where the painters draw. Coordinates are device pixels of the surface.
class PaintSurface {
public:
    virtual ~PaintSurface() = default;
    // Colour depth (bits per pixel times planes) and whether the device works through a palette.
    virtual int BitsPerPixel() const = 0;
    virtual bool IsPaletteDevice() const { return false; }
    virtual void FillSolidRect(const PxRect& rect, Colorref colour) = 0;
    virtual void FillWithBrush(const PxRect& rect, const SurfaceBrush& brush) = 0;
    // Paints what lies behind the surface's window into the rectangle (the parent's background).
    virtual void PaintBackdrop(const PxRect& rect) = 0;
    // Text measured and drawn in the surface's current font.
    virtual TextExtent MeasureText(const std::string& text) = 0;
    // Angle of the current font in tenths of a degree (0: horizontal).
    virtual int FontEscapement() const { return 0; }
    // Draws the text with its bottom centre at (x, y) (TA_BOTTOM | TA_CENTER), clipped to `clip`.
    virtual void DrawTextClipped(const std::string& text, int x, int y, Colorref colour, const PxRect& clip) = 0;
    // Restricts all further drawing to the union of the rectangles; an empty list lifts it.
    virtual void SetClipRects(const std::vector<PxRect>& rects) = 0;
};

// System colours the controls start from; the window side fills them from the desktop theme.
struct SystemColours {
    Colorref btnFace = MakeColorref(240, 240, 240);
    Colorref btnText = MakeColorref(0, 0, 0);
    Colorref btnShadow = MakeColorref(160, 160, 160);
    Colorref btnHighlight = MakeColorref(255, 255, 255);
    Colorref windowText = MakeColorref(0, 0, 0);
    Colorref captionText = MakeColorref(255, 255, 255);
    Colorref activeCaption = MakeColorref(0, 84, 227);
    Colorref gradientActiveCaption = MakeColorref(61, 149, 255);
    bool gradientCaptions = true;
};
