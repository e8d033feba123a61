// A paint surface for tests: fills go into a pixel buffer, texts are recorded. Text is measured
// as 7 pixels per character by 12 pixels.
#pragma once

#include <string>
#include <vector>

#include "PaintTypes.h"

// Every fill lands in two places: the request is stored in fills as it was asked for, while the
// pixels of image change only inside the clip. Tests can count the calls or look at the picture.
class FakeSurface : public PaintSurface {
public:
    struct TextCall {
        std::string text;
        int x, y;
        Colorref colour;
        PxRect clip;
    };
    struct Fill {
        PxRect rect;
        Colorref colour;
    };

    FakeSurface(int width, int height, Colorref fill = 0x123456) : image(width, height, fill) {}

    int BitsPerPixel() const override { return bits; }
    bool IsPaletteDevice() const override { return palette; }
    void FillSolidRect(const PxRect& rect, Colorref colour) override {
        fills.push_back({rect, colour});
        // Without a clip list this cuts the fill to the image; a clip set by a test must itself
        // lie within the image.
        const PxRect r = IntersectRect(rect, Clip());
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) image.At(x, y) = colour;
    }
    // The brush is ignored; the fixed colour shows in image and fills that this way was taken.
    void FillWithBrush(const PxRect& rect, const SurfaceBrush&) override { FillSolidRect(rect, kBrushColour); }
    void PaintBackdrop(const PxRect& rect) override {
        // One backdrop raises this counter and also adds one entry to fills.
        ++backdrops;
        FillSolidRect(rect, kBackdropColour);
    }
    // Counts bytes: "abcd" is 28 wide, and a two-byte UTF-8 character is 14.
    TextExtent MeasureText(const std::string& text) override { return {7 * static_cast<int>(text.size()), 12}; }
    int FontEscapement() const override { return escapement; }
    void DrawTextClipped(const std::string& text, int x, int y, Colorref colour, const PxRect& clip) override {
        texts.push_back({text, x, y, colour, clip});
    }
    void SetClipRects(const std::vector<PxRect>& rects) override { clipRects = rects; }

    PxRect Clip() const {
        // An empty list means no clipping, not that everything is clipped away.
        if (clipRects.empty()) return {0, 0, image.width, image.height};
        PxRect bound = clipRects.front();  // the tests clip to one rectangle
        return bound;
    }

    static constexpr Colorref kBrushColour = 0x0A0B0C;
    static constexpr Colorref kBackdropColour = 0x0D0E0F;

    PixelBuffer image;
    int bits = 32;
    bool palette = false;
    int escapement = 0;
    int backdrops = 0;
    std::vector<Fill> fills;
    std::vector<TextCall> texts;
    std::vector<PxRect> clipRects;
};
