/*
 * Keeps a progress bar's position, range and snake tail, and paints them on a PaintSurface. SetPos
 * and OffsetPos first offer a move to AdvanceSnake, which takes it in snake mode; either way
 * SetPosClamped stores the position between two hooks. DrawBar turns that state into pixel offsets
 * along the bar, and RangeRect turns such offsets into rectangles for the direction held in the
 * style. DrawBarText comes last, so the text lies over the bar; it gets its number from
 * GetDisplayValue and its wording from FormatText.
 */
#include "ProgressPainter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Splits a bar-text format into its pieces; nullopt when it holds anything but literal text,
// "%%" and at most one integer conversion.
struct FormatPiece {
    bool conversion = false;
    std::string text;  // literal text, or the whole conversion spec
};

// The accepted conversion later goes to snprintf with one int argument, so a second conversion, a
// length modifier or a '*' must be refused here. "Done %3d%%" gives "Done ", "%3d" and "%".
std::optional<std::vector<FormatPiece>> ParseFormat(const std::string& format) {
    std::vector<FormatPiece> pieces;
    std::string literal;
    bool haveConversion = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            literal += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            literal += '%';
            ++i;
            continue;
        }
        if (haveConversion) return std::nullopt;
        size_t j = i + 1;
        while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
        size_t digits = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j, ++digits;
        // The digit count is tested first, so atoi sees at most three digits and cannot overflow.
        // The limit of 255 also keeps the output within the caller's fixed buffer.
        if (digits > 3 || (digits > 0 && std::atoi(format.substr(j - digits, digits).c_str()) > 255)) return std::nullopt;
        if (j < format.size() && format[j] == '.') {
            ++j;
            digits = 0;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j, ++digits;
            if (digits > 3 || (digits > 0 && std::atoi(format.substr(j - digits, digits).c_str()) > 255))
                return std::nullopt;
        }
        if (j >= format.size() || std::string_view("diuxXo").find(format[j]) == std::string_view::npos)
            return std::nullopt;
        if (!literal.empty()) pieces.push_back({false, std::move(literal)});
        // A moved-from string has an unspecified content, so it is cleared before it collects the
        // next literal.
        literal.clear();
        pieces.push_back({true, format.substr(i, j - i + 1)});
        haveConversion = true;
        i = j;
    }
    if (!literal.empty()) pieces.push_back({false, std::move(literal)});
    return pieces;
}

}  // namespace

std::string FormatProgressText(const std::string& format, std::uint32_t mode, double displayValue) {
    std::string fmt = format;
    if (fmt.empty()) {
        if ((mode & kProgressTextModeMask) == kProgressTextPercent) fmt = "%d%%";
        else if ((mode & kProgressTextModeMask) == kProgressTextValue) fmt = "%d";
        else return {};
    }
    const auto pieces = ParseFormat(fmt);
    if (!pieces) return {};
    // The display value truncated to an integer, kept inside the int range.
    double clamped = std::clamp(displayValue, -2147483648.0, 2147483647.0);
    // The cast drops the fraction, so 99.9 percent shows as 99. Without the clamp above, a double
    // outside the int range would make this cast undefined.
    const int value = static_cast<int>(clamped);
    std::string out;
    for (const FormatPiece& piece : *pieces) {
        if (!piece.conversion) {
            out += piece.text;
            continue;
        }
        char buffer[600];
        const int n = std::snprintf(buffer, sizeof buffer, piece.text.c_str(), value);
        if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
    }
    return out;
}

double ProgressDisplayValue(std::uint32_t mode, int position, int lower, int upper) {
    switch (mode & kProgressTextModeMask) {
        case kProgressTextPercent:
            if (upper == lower) return 0.0;
            // Both differences are taken in double, so a range wider than an int does not
            // overflow. Position 30 in 20..60 gives 10 * 100 / 40 = 25.
            return (static_cast<double>(position) - lower) * 100.0 / (static_cast<double>(upper) - lower);
        case kProgressTextValue: return position;
        default: return 0.0;
    }
}

// Only the low 16 bits of each bound survive: lower -1 and upper 100 give 0x0064FFFF.
std::uint32_t PackProgressRange(int lower, int upper) {
    return (static_cast<std::uint32_t>(upper & 0xFFFF) << 16) | static_cast<std::uint32_t>(lower & 0xFFFF);
}

CProgressPainter::CProgressPainter(const SystemColours& sys)
    : backgroundColour(sys.btnFace), barTextColour(sys.captionText), backgroundTextColour(sys.btnText) {
    SetColors({sys.activeCaption, sys.gradientCaptions ? sys.gradientActiveCaption : sys.activeCaption});
}

// Takes 64 bits so that callers can pass a sum that left the int range. An unchanged position
// calls neither hook, and a false from OnPosChanging keeps the old one. OnPosChanged runs after
// the store, so it already sees the new position.
void CProgressPainter::SetPosClamped(long long position) {
    position = std::min<long long>(position, upper_);
    position = std::max<long long>(position, lower_);
    const int next = static_cast<int>(position);
    if (next == position_) return;
    if (!OnPosChanging(position_, next)) return;
    position_ = next;
    OnPosChanged(next);
}

int CProgressPainter::SetPos(int position) {
    const int old = position_;
    if (!AdvanceSnake(position, false)) SetPosClamped(position);
    return old;
}

int CProgressPainter::OffsetPos(int delta) {
    const int old = position_;
    if (!AdvanceSnake(delta, true)) SetPosClamped(static_cast<long long>(position_) + delta);
    return old;
}

int CProgressPainter::StepIt() { return OffsetPos(step_); }

int CProgressPainter::SetStep(int step) {
    const int old = step_;
    step_ = step;
    return old;
}

// The bounds may come in either order. The position is then pulled into the new range through the
// same hooks as a normal move.
void CProgressPainter::SetRange(int a, int b) {
    lower_ = std::min(a, b);
    upper_ = std::max(a, b);
    SetPosClamped(position_);
}

void CProgressPainter::SetTextFormat(const std::string& format, std::uint32_t mode) {
    if (format.empty() || mode == 0) {
        textFormat_.clear();
        ModifyStyle(kProgressTextModeMask, 0);
        return;
    }
    ModifyStyle(kProgressTextModeMask, mode & kProgressTextModeMask);
    textFormat_ = format;
}

void CProgressPainter::SetClipRgn(std::vector<PxRect> region) { clip_ = std::move(region); }

// Moves a snake whose head may run past the upper bound by its own length, so that the tail can
// leave the bar too. Returns false outside snake mode, which leaves the move to the caller. For a
// relative move only the size of the step counts, not its sign.
bool CProgressPainter::AdvanceSnake(int value, bool relative) {
    if (!(GetStyle() & kProgressSnake)) return false;
    const long long length = snakeLength;
    const long long top = static_cast<long long>(upper_) + length;
    long long head;
    if (relative) {
        long long from = position_;
        // The stored position stops at the upper bound, so a head beyond it is rebuilt from the
        // tail. With range 0..100, length 40 and tail 80, the head is at 120 although the position
        // says 100.
        if (position_ == upper_ && static_cast<long long>(position_) - snakeTail_ < length)
            from = static_cast<long long>(snakeTail_) + length;
        head = from + std::llabs(static_cast<long long>(value));
    } else {
        head = value;
    }
    if (head > top) {
        // Past the top the snake starts again at the lower bound with the overshoot, and the
        // direction flips. With a top of 140, a head of 145 becomes 5. The outer min keeps a very
        // large step from passing the top again.
        head = std::min(static_cast<long long>(lower_) + (head - top), top);
        // Removes the reverse bit if it is set and adds it if it is not.
        ModifyStyle(GetStyle() & kProgressReverse, ~GetStyle() & kProgressReverse);
    }
    // The tail is stored before the position, so OnPosChanged sees both ends of the new snake.
    // While the head is beyond the upper bound only the tail moves, and the position hooks stay
    // silent.
    snakeTail_ = static_cast<int>(std::clamp<long long>(head - length, lower_, upper_));
    SetPosClamped(head);
    return true;
}

double CProgressPainter::GetDisplayValue(const ProgressDrawInfo& info) {
    return ProgressDisplayValue(info.style, info.position, info.lower, info.upper);
}

std::string CProgressPainter::FormatText(const ProgressDrawInfo& info, const std::string& format, double value) {
    return FormatProgressText(format, info.style, value);
}

void CProgressPainter::ShiftGradient(int amount) {
    const long long span = static_cast<long long>((static_cast<double>(upper_) - lower_) * lengthFactor);
    if (span <= 0) return;
    // The remainder of a negative number is negative in C++, so the span is added and the
    // remainder taken again. With span 100, offset 10 and amount -30, -20 becomes 80.
    gradientOffset = static_cast<int>(((static_cast<long long>(gradientOffset) + amount) % span + span) % span);
}

// Offsets count from the left edge, or from the bottom of a vertical bar; the reverse bit moves
// the start to the opposite edge. In a vertical bar from 0 to 100, the range 0..30 covers 70..100.
PxRect CProgressPainter::RangeRect(const PxRect& r, std::uint32_t style, BarRange range) {
    const bool reversed = (style & kProgressReverse) != 0;
    if (style & kProgressVertical) {
        if (reversed) return {r.left, r.top + range.start, r.right, r.top + range.end};
        return {r.left, r.bottom - range.end, r.right, r.bottom - range.start};
    }
    if (reversed) return {r.right - range.end, r.top, r.right - range.start, r.bottom};
    return {r.left + range.start, r.top, r.left + range.end, r.bottom};
}

void CProgressPainter::DrawBar(PaintSurface& dc, const PxRect& rectIn, bool direct) {
    if (!clip_.empty()) {
        std::vector<PxRect> moved;
        // The clip rectangles are stored relative to the bar, while the surface wants its own
        // coordinates.
        for (const PxRect& c : clip_)
            moved.push_back({c.left + rectIn.left, c.top + rectIn.top, c.right + rectIn.left, c.bottom + rectIn.top});
        dc.SetClipRects(moved);
    }
    if (!direct && backgroundBrush == nullptr && backgroundColour == kNoColor) dc.PaintBackdrop(rectIn);
    if (backgroundBrush != nullptr) dc.FillWithBrush(rectIn, *backgroundBrush);
    else if (backgroundColour != kNoColor) dc.FillSolidRect(rectIn, backgroundColour);

    const PxRect rect{rectIn.left + margins.left, rectIn.top + margins.top, rectIn.right - margins.right,
                      rectIn.bottom - margins.bottom};
    const std::uint32_t style = GetStyle();
    // OnPosChanging can refuse the clamp in SetRange, so the position may lie outside the range;
    // bar and text are then left out.
    if (position_ >= lower_ && position_ <= upper_ && !rect.IsEmpty()) {
        const long long length = (style & kProgressVertical) ? rect.Height() : rect.Width();
        const long long span = static_cast<long long>(upper_) - lower_;
        // Maps a range value to a pixel offset, rounding down: 25 in 0..100 on a 200 pixel bar
        // gives 50.
        auto along = [&](long long value) -> int {
            if (span == 0) return 0;
            return static_cast<int>(std::clamp<long long>(length * (value - lower_) / span, 0, length));
        };
        BarRange filled{(style & kProgressSnake) ? along(snakeTail_) : 0, along(position_)};
        // A tail standing past the position gives an empty range instead of an inverted one.
        if (filled.start > filled.end) filled.start = filled.end;
        if (barBrush != nullptr) {
            dc.FillWithBrush(RangeRect(rect, style, filled), *barBrush);
        } else {
            // In rubber mode the whole gradient is squeezed into the filled part; otherwise it
            // spans the full bar and the filled part uncovers a piece of it.
            const BarRange gradient = (style & kProgressRubber) ? filled : BarRange{0, static_cast<int>(length)};
            const bool reversed = (style & kProgressReverse) != 0;
            if (style & kProgressVertical) direction = reversed ? TopToBottom : BottomToTop;
            else direction = reversed ? RightToLeft : LeftToRight;
            const long long gradientLength = gradient.end - gradient.start;
            // The offset is kept in range units and scaled to pixels here: 10 of a span of 100 on
            // 200 pixels shifts by 20.
            const int shift = span == 0 ? 0 : static_cast<int>(gradientLength * gradientOffset / span);
            if (filled.end > filled.start)
                Draw(dc, RangeRect(rect, style, gradient), filled.start - gradient.start, filled.end - gradient.start,
                     shift);
        }
        ProgressDrawInfo info{&dc, style, rect, position_, lower_, upper_};
        DrawBarText(info, BarRange{0, static_cast<int>(length)}, filled);
    }
    if (!clip_.empty()) dc.SetClipRects({});
}

std::uint32_t CProgressPainter::DrawBarText(const ProgressDrawInfo& info, BarRange whole, BarRange filled) {
    if (!(info.style & kProgressTextModeMask)) return info.style;
    const std::string text = FormatText(info, textFormat_, GetDisplayValue(info));
    if (text.empty()) return info.style;
    PaintSurface& dc = *info.dc;
    const TextExtent ext = dc.MeasureText(text);
    int width = 0, height = 0, refX = 0, refY = 0;
    // The surface draws from the bottom centre of the text, and this point turns with the font.
    // refX and refY are twice its distance from the middle of the text, because the origin formula
    // halves them: a 10 pixel high text in a 20 pixel box gets (20 + 10) / 2 = 15.
    switch (dc.FontEscapement()) {
        case 0: width = ext.cx, height = ext.cy, refX = 0, refY = ext.cy; break;
        case 900: width = ext.cy, height = ext.cx, refX = ext.cy, refY = 0; break;
        case 1800: width = ext.cx, height = ext.cy, refX = 0, refY = -ext.cy; break;
        case 2700: width = ext.cy, height = ext.cx, refX = -ext.cy, refY = 0; break;
        default: break;
    }
    const bool tied = (info.style & kProgressTiedText) != 0;
    const PxRect box = tied ? RangeRect(info.rect, info.style, filled) : info.rect;
    long long offX = refX, offY = refY;
    // Each bit pushes the text to its edge, and opposite bits cancel out to centred. For a 20
    // pixel wide text in a box 100 wide, left gives the centre 10, right gives 90 and both give
    // 50.
    if (info.style & kProgressTextLeft) offX += static_cast<long long>(box.left) + width - box.right;
    if (info.style & kProgressTextRight) offX += static_cast<long long>(box.right) - box.left - width;
    if (info.style & kProgressTextTop) offY += static_cast<long long>(box.top) + height - box.bottom;
    if (info.style & kProgressTextBottom) offY += static_cast<long long>(box.bottom) - box.top - height;
    const int originX = static_cast<int>(box.left + (box.Width() + offX) / 2);
    const int originY = static_cast<int>(box.top + (box.Height() + offY) / 2);
    if (tied) {
        const int along = (info.style & kProgressVertical) ? height : width;
        // Tied text is dropped while the filled part is too short along the bar to hold it.
        if (filled.end - filled.start < along) return info.style;
        DrawClippedText(info, filled, text, originX, originY, barTextColour);
    } else {
        // The text is drawn twice from the same origin, so its colour changes exactly at the edge
        // of the filled part, even inside a letter.
        DrawClippedText(info, whole, text, originX, originY, backgroundTextColour);
        if (barTextColour != backgroundTextColour)
            DrawClippedText(info, filled, text, originX, originY, barTextColour);
    }
    return info.style;
}

void CProgressPainter::DrawClippedText(const ProgressDrawInfo& info, BarRange range, const std::string& text,
                                       int originX, int originY, Colorref colour) {
    const PxRect clip = RangeRect(info.rect, info.style, range);
    if (clip.IsEmpty()) return;
    info.dc->DrawTextClipped(text, originX, originY, colour, clip);
}
