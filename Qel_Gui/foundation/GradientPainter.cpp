/*
 * Turns colour pegs into a list of solid bands and paints them side by side. Draw sets the length
 * and the colour limit, GetShiftedBands rotates the sequence, GetBands shares the length among the
 * gaps by weight, and AddBlendBands appends the steps of one gap. The stages append to the
 * caller's list without clearing it, clipped to the range asked for. Bands carry widths but no
 * positions, so Draw places each one by adding up the widths before it, and their order must be
 * kept.
 */
#include "GradientPainter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>

void CGradientPainter::SetColors(const std::vector<Colorref>& colours) {
    colours_ = colours;
    weights.clear();
    if (colours_.size() >= 2) weights.assign(colours_.size() - 1, 100.0 / static_cast<double>(colours_.size() - 1));
    // CreatePalette leaves a filled palette alone, so without this the old colours would stay.
    palette_.clear();
}

PxRect CGradientPainter::BandRect(const PxRect& rect, int direction, int from, int to) {
    switch (direction) {
        // In the reversed directions the range counts from the far edge: with right at 100, the
        // range 0 to 10 covers 90 to 100.
        case RightToLeft: return {rect.right - to, rect.top, rect.right - from, rect.bottom};
        case TopToBottom: return {rect.left, rect.top + from, rect.right, rect.top + to};
        case BottomToTop: return {rect.left, rect.bottom - to, rect.right, rect.bottom - from};
        default: return {rect.left + from, rect.top, rect.left + to, rect.bottom};
    }
}

void CGradientPainter::Draw(PaintSurface& dc, const PxRect& rect, int from, int to, int shift) {
    const bool palette = dc.IsPaletteDevice();
    const unsigned limit = palette ? kPaletteColours : kUnlimitedColours;
    const bool vertical = direction == TopToBottom || direction == BottomToTop;
    const int extent = vertical ? rect.Height() : rect.Width();
    if (to == -1) to = extent;
    if (!palette && dc.BitsPerPixel() < 8) {
        if (!colours_.empty()) dc.FillSolidRect(BandRect(rect, direction, from, to), colours_.front());
        return;
    }
    // Only the gradient's length is scaled, not the painted range: with an extent of 100 and a
    // factor of 2, the default range shows the first half of a 200-pixel gradient.
    const int length = static_cast<int>(static_cast<double>(extent) * lengthFactor);
    GradientBandList bands;
    GetShiftedBands(bands, shift, length, from, to, limit);
    if (palette && paletteWanted) CreatePalette();
    int pos = from;
    for (const GradientBand& band : bands) {
        dc.FillSolidRect(BandRect(rect, direction, pos, pos + band.width), band.colour);
        pos += band.width;
    }
}

void CGradientPainter::GetShiftedBands(GradientBandList& out, int shift, int length, int from, int to,
                                       unsigned maxColours) {
    if (length > 0) {
        // The remainder brings any shift, however negative, into [0, length).
        shift = static_cast<int>(((static_cast<std::int64_t>(shift) % length) + length) % length);
    }
    if (shift == 0 || colours_.size() < 2) {
        GetBands(out, length, from, to, maxColours);
        return;
    }
    if (to == -1) to = length;
    GradientBandList whole;
    GetBands(whole, length, 0, -1, maxColours);
    // Rotating a single band changes nothing, so one band fills the range.
    if (whole.size() < 2) {
        out.push_back({colours_.front(), to - from});
        return;
    }
    // Rotate: the bands that make up the last `shift` pixels move to the front.
    std::deque<GradientBand> moved;
    int taken = 0;
    while (taken < shift && !whole.empty()) {
        GradientBand& last = whole.back();
        if (taken + last.width <= shift) {
            moved.push_front(last);
            taken += last.width;
            whole.pop_back();
        } else {
            // The band that straddles the cut is split. With widths 40 and 60 and a shift of 70,
            // the 60 moves whole, 10 of the 40 follow in front of it, and the result is 10, 60,
            // 30.
            const int part = shift - taken;
            moved.push_front({last.colour, part});
            last.width -= part;
            taken = shift;
        }
    }
    GradientBandList rotated(moved.begin(), moved.end());
    rotated.insert(rotated.end(), whole.begin(), whole.end());
    // Clip to [from, to).
    int start = 0;
    for (const GradientBand& band : rotated) {
        const int end = start + band.width;
        if (end > from) {
            const int s = std::max(start, from);
            const int e = std::min(end, to);
            if (e > s) out.push_back({band.colour, e - s});
        }
        if (end >= to) break;
        start = end;
    }
}

void CGradientPainter::GetBands(GradientBandList& out, int length, int from, int to, unsigned maxColours) {
    if (to == -1) to = length;
    if (colours_.empty()) return;
    if (colours_.size() == 1) {
        out.push_back({colours_.front(), to - from});
        return;
    }
    const size_t gaps = colours_.size() - 1;
    // The colour limit is shared evenly, whatever the weights: 236 colours over two gaps allow 118
    // steps each.
    const unsigned perGap = maxColours / static_cast<unsigned>(gaps);
    double sum = 0.0;
    int gapStart = 0;
    for (size_t i = 0; i < gaps; ++i) {
        sum += i < weights.size() ? weights[i] : 0.0;
        // The last gap ends exactly at the length, so rounding or weights that add up to less than
        // 100 leave no unpainted rest.
        const int gapEnd = (i + 1 == gaps) ? length : static_cast<int>(sum * length * 0.01);
        if (gapEnd <= from) {
            gapStart = gapEnd;
            continue;
        }
        // Positions become relative to the gap: for a gap from 50 to 100 and a range starting at
        // 60, the blend starts at 10.
        AddBlendBands(out, colours_[i], colours_[i + 1], gapEnd - gapStart, std::max(gapStart, from) - gapStart,
                      std::min(to, gapEnd) - gapStart, perGap);
        if (gapEnd >= to) break;
        gapStart = gapEnd;
    }
}

void CGradientPainter::AddBlendBands(GradientBandList& out, Colorref first, Colorref second, int length, int from,
                                     int to, unsigned maxSteps) {
    if (to == -1) to = length;
    const int dr = ColorRed(second) - ColorRed(first);
    const int dg = ColorGreen(second) - ColorGreen(first);
    const int db = ColorBlue(second) - ColorBlue(first);
    long long steps = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    steps = std::min<long long>(steps, maxSteps);
    steps = std::min<long long>(steps, length);
    // Equal colours give a difference of 0; at least one step avoids dividing by zero below and
    // yields a single band.
    steps = std::max<long long>(steps, 1);
    const double width = static_cast<double>(length) / static_cast<double>(steps);
    for (long long u = 0; u < steps; ++u) {
        const int stepStart = static_cast<int>(static_cast<double>(u) * width);
        const int stepEnd = (u + 1 == steps) ? length : static_cast<int>(static_cast<double>(u + 1) * width);
        if (stepEnd <= from) continue;
        const int s = std::max(stepStart, from);
        const int e = std::min(stepEnd, to);
        // Red from 0 to 200 over 100 pixels takes 100 steps, and step 50 gets 50 * 200 / 100 =
        // 100. The last step, 99, gets 198: a blend of several steps stops just short of its
        // second colour, with which the next gap begins.
        const int r = (ColorRed(first) + static_cast<int>(u * dr / steps)) & 0xFF;
        const int g = (ColorGreen(first) + static_cast<int>(u * dg / steps)) & 0xFF;
        const int b = (ColorBlue(first) + static_cast<int>(u * db / steps)) & 0xFF;
        if (e > s) out.push_back({MakeColorref(r, g, b), e - s});
        if (stepEnd >= to) break;
    }
}

void CGradientPainter::CreatePalette() {
    if (!paletteWanted || !palette_.empty()) return;
    GradientBandList bands;
    // The palette comes from the unshifted gradient, and through the virtual GetBands, so a
    // subclass's own bands shape it too.
    GetBands(bands, static_cast<int>(kPaletteColours), 0, -1, kPaletteColours);
    for (const GradientBand& band : bands) palette_.push_back(band.colour);
}
