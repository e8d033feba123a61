// CProgressPainter: the state and the painting of the gradient progress bar, on any
// PaintSurface. The window (CGradientProgressCtrl, GradientProgressCtrl.h) keeps the style bits
// in its own style and answers the progress-bar calls through this painter.
//
// Positions and ranges are int; every product or sum of them is taken in 64 bits. A range whose
// lower and upper are equal fills nothing and shows 0 percent (nothing is divided by zero).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GradientPainter.h"

// Style bits, the same in the painter and in the control's window style.
enum ProgressStyle : std::uint32_t {
    kProgressVertical = 0x0004,
    kProgressTextLeft = 0x0010,
    kProgressTextRight = 0x0020,
    kProgressTextTop = 0x0040,
    kProgressTextBottom = 0x0080,
    kProgressTextPercent = 0x0100,
    kProgressTextValue = 0x0200,
    kProgressTextModeMask = 0x0300,
    kProgressTiedText = 0x1000,
    kProgressRubber = 0x2000,
    kProgressReverse = 0x4000,
    kProgressSnake = 0x8000,
};

// What the text steps get to know about one paint.
struct ProgressDrawInfo {
    PaintSurface* dc = nullptr;
    std::uint32_t style = 0;
    PxRect rect;  // the bar rectangle after the margins
    int position = 0, lower = 0, upper = 0;
};

// A range along the bar: pixel offsets from its starting edge.
struct BarRange {
    int start = 0, end = 0;
    friend bool operator==(const BarRange&, const BarRange&) = default;
};

// The bar text of a format and a mode: an empty format takes "%d%%" for percent and "%d" for
// the value. The format may hold literal text, "%%" and at most one integer conversion
// (%d, %i, %u, %x, %X or %o with flags, a width and a precision below 256); any other format
// gives no text.
std::string FormatProgressText(const std::string& format, std::uint32_t mode, double displayValue);
// The value the text shows: percent of the range, the position, or 0.
double ProgressDisplayValue(std::uint32_t mode, int position, int lower, int upper);
// The old range as the range call returns it: upper in the high word, lower in the low word.
std::uint32_t PackProgressRange(int lower, int upper);

class CProgressPainter : public CGradientPainter {
public:
    explicit CProgressPainter(const SystemColours& sys = {});
    ~CProgressPainter() override = default;

    int SetPos(int position);
    int OffsetPos(int delta);
    int StepIt();
    int SetStep(int step);
    void SetRange(int a, int b);
    void SetTextFormat(const std::string& format, std::uint32_t mode);
    // The outline the whole drawing is clipped to, as rectangles relative to the bar's top-left
    // corner; an empty list removes it.
    void SetClipRgn(std::vector<PxRect> region);
    void DrawBar(PaintSurface& dc, const PxRect& rect, bool direct);

    virtual std::uint32_t GetStyle() const { return style_; }
    virtual void ModifyStyle(std::uint32_t remove, std::uint32_t add) { style_ = (style_ & ~remove) | add; }
    virtual std::uint32_t DrawBarText(const ProgressDrawInfo& info, BarRange whole, BarRange filled);
    virtual void DrawClippedText(const ProgressDrawInfo& info, BarRange range, const std::string& text, int originX,
                                 int originY, Colorref colour);
    virtual bool AdvanceSnake(int value, bool relative);
    virtual std::string FormatText(const ProgressDrawInfo& info, const std::string& format, double value);
    virtual double GetDisplayValue(const ProgressDrawInfo& info);
    virtual bool OnPosChanging(int /*oldPos*/, int /*newPos*/) { return true; }
    virtual void OnPosChanged(int /*newPos*/) {}

    // Timer 12 of the control: the gradient offset moves by `amount` modulo the range times the
    // length factor; an empty range leaves it.
    void ShiftGradient(int amount);

    int GetPos() const { return position_; }
    int GetLower() const { return lower_; }
    int GetUpper() const { return upper_; }
    int GetStep() const { return step_; }
    int GetSnakeTail() const { return snakeTail_; }
    const std::string& GetTextFormat() const { return textFormat_; }
    bool HasClipRgn() const { return !clip_.empty(); }

    // The rectangle of a range inside the bar rectangle, for the given style.
    static PxRect RangeRect(const PxRect& rect, std::uint32_t style, BarRange range);

    // Set directly by the owner.
    const SurfaceBrush* barBrush = nullptr;
    Colorref backgroundColour;
    const SurfaceBrush* backgroundBrush = nullptr;
    Colorref barTextColour;
    Colorref backgroundTextColour;
    int snakeLength = 40;
    PxRect margins{};
    int gradientOffset = 0;

protected:
    void SetPosClamped(long long position);

    int snakeTail_ = 0;
    int step_ = 10;
    int lower_ = 0, upper_ = 100;
    std::string textFormat_;
    std::uint32_t style_ = 0xF0;
    std::vector<PxRect> clip_;
    int position_ = 0;
};
