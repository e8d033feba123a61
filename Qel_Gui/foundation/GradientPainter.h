// CGradientPainter: a straight multi-colour gradient painted as a row of solid bands, in one of
// four directions, optionally rotated by a shift so the colours can be made to flow.
//
// The band computation is a chain of three virtual steps (GetShiftedBands, GetBands,
// AddBlendBands) so a subclass can change how bands are made without touching the drawing.
// Positions (from, to, shift) are pixels along the direction, 0 at its start; a `to` of -1
// means the end. The number of bands per gap is bounded by the largest channel difference and
// by the gap's length, so a gradient costs at most a few hundred fills.
#pragma once

#include <climits>
#include <vector>

#include "PaintTypes.h"

struct GradientBand {
    Colorref colour = 0;
    int width = 0;
    friend bool operator==(const GradientBand&, const GradientBand&) = default;
};
using GradientBandList = std::vector<GradientBand>;

inline constexpr unsigned kUnlimitedColours = UINT_MAX;
inline constexpr unsigned kPaletteColours = 236;

class CGradientPainter {
public:
    enum Direction { LeftToRight = 0, RightToLeft = 1, TopToBottom = 2, BottomToTop = 3 };

    CGradientPainter() = default;
    virtual ~CGradientPainter() = default;

    // Sets the colour pegs, first to last, and gives every gap the same weight, 100 / (count - 1)
    // percent. A single peg draws one band of its colour. Drops the palette.
    void SetColors(const std::vector<Colorref>& colours);
    const std::vector<Colorref>& GetColors() const { return colours_; }

    // Paints the part [from, to) of the gradient into the rectangle.
    virtual void Draw(PaintSurface& dc, const PxRect& rect, int from, int to, int shift);
    virtual void GetShiftedBands(GradientBandList& out, int shift, int length, int from, int to, unsigned maxColours);
    virtual void GetBands(GradientBandList& out, int length, int from, int to, unsigned maxColours);
    virtual void AddBlendBands(GradientBandList& out, Colorref first, Colorref second, int length, int from, int to,
                               unsigned maxSteps);

    // Builds the palette (one entry per band of a 236-pixel gradient) when it is wanted and missing.
    void CreatePalette();
    const std::vector<Colorref>& GetPalette() const { return palette_; }

    // The rectangle of the range [from, to) along `direction` inside `rect`.
    static PxRect BandRect(const PxRect& rect, int direction, int from, int to);

    // Set directly by the owner or a subclass.
    bool paletteWanted = false;
    std::vector<double> weights;  // one per gap, in percent of the length
    int direction = LeftToRight;
    float lengthFactor = 1.0f;

protected:
    std::vector<Colorref> colours_;
    std::vector<Colorref> palette_;
};
