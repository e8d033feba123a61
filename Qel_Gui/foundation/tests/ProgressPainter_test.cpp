/*
 * Checks a progress bar painter by drawing on a fake surface that keeps the pixels and the text
 * calls for comparison. The first tests cover the numbers alone: position, range, stepping, the
 * snake mode and the text format. The drawing tests then set colours and a position and look at
 * the pixels on both sides of the expected edge. Text is checked through the recorded position,
 * colour and clip of each call, not through pixels.
 */
#include "ProgressPainter.h"

#include <gtest/gtest.h>

#include <climits>

#include "FakeSurface.h"

namespace {

TEST(ProgressPainterTest, StepsStopAtTheUpperEnd) {
    CProgressPainter p;
    // StepIt returns the position before the step, so the values are 0, 10, up to 90, and the bar
    // then stands at 100. A further step stays there.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.StepIt(), i * 10);
    EXPECT_EQ(p.GetPos(), 100);
    EXPECT_EQ(p.StepIt(), 100);
    EXPECT_EQ(p.GetPos(), 100);
    // SetPos also returns the old position and clamps the new one: -5 becomes 0.
    EXPECT_EQ(p.SetPos(-5), 100);
    EXPECT_EQ(p.GetPos(), 0);
    EXPECT_EQ(p.OffsetPos(INT_MAX), 0) << "offsets are summed in 64 bits";
    EXPECT_EQ(p.GetPos(), 100);
}

TEST(ProgressPainterTest, RangesAreSwappedAndPackedUpperHighLowerLow) {
    CProgressPainter p;
    p.SetPos(50);
    p.SetRange(200, 100);
    EXPECT_EQ(p.GetLower(), 100);
    EXPECT_EQ(p.GetUpper(), 200);
    EXPECT_EQ(p.GetPos(), 100) << "the position is clamped to the new range";
    EXPECT_EQ(PackProgressRange(100, 200), (200u << 16) | 100u);
}

TEST(ProgressPainterTest, APositionChangeCanBeRefused) {
    struct Refusing : CProgressPainter {
        int changes = 0;
        // A false answer drops the change altogether: the position stays at 20 and OnPosChanged is
        // not called. Setting 20 again is no change either, which leaves one counted change after
        // three calls.
        bool OnPosChanging(int, int next) override { return next != 30; }
        void OnPosChanged(int) override { ++changes; }
    } p;
    p.SetPos(20);
    p.SetPos(30);
    EXPECT_EQ(p.GetPos(), 20);
    p.SetPos(20);
    EXPECT_EQ(p.changes, 1) << "an unchanged position is no change";
}

TEST(ProgressPainterTest, TheSnakeRunsOutAtTheEndAndComesBackReversed) {
    CProgressPainter p;
    p.ModifyStyle(0, kProgressSnake);
    struct Step {
        int pos, tail;
        bool reversed;
    };
    // The tail follows 40 behind the head, so position 50 gives tail 10. Once the head stops at
    // 100 the tail runs on alone by 10 a step. When it has reached 100 too, the next step starts
    // over at 10 from the other side by flipping the reverse style.
    const Step expected[] = {{10, 0, false},  {20, 0, false},  {30, 0, false},  {40, 0, false},
                             {50, 10, false}, {60, 20, false}, {70, 30, false}, {80, 40, false},
                             {90, 50, false}, {100, 60, false}, {100, 70, false}, {100, 80, false},
                             {100, 90, false}, {100, 100, false}, {10, 0, true},  {20, 0, true}};
    for (const Step& s : expected) {
        p.StepIt();
        EXPECT_EQ(p.GetPos(), s.pos);
        EXPECT_EQ(p.GetSnakeTail(), s.tail);
        EXPECT_EQ((p.GetStyle() & kProgressReverse) != 0, s.reversed);
    }
}

TEST(ProgressPainterTest, TextFormatsTakeOneIntegerConversionAndPercentSigns) {
    struct Case {
        const char* format;
        std::uint32_t mode;
        double value;
        const char* text;
    };
    // An empty format gives the number with a percent sign in percent mode and the bare number in
    // value mode. Any format other than plain text, percent signs and one integer conversion of
    // modest width gives an empty text, because in printf terms it would read arguments that were
    // not passed, or of another type.
    const Case cases[] = {
        {"", kProgressTextPercent, 99.9, "99%"},  // truncated, not rounded
        {"", kProgressTextValue, 750, "750"},
        {"", kProgressTextModeMask, 5, ""},
        {"Text", kProgressTextModeMask, 0, "Text"},
        {"%d%%", kProgressTextPercent, 42, "42%"},
        {"%5d|", kProgressTextPercent, 42, "   42|"},
        {"%-4x|%%", kProgressTextValue, 255, "ff  |%"},
        {"%s", kProgressTextPercent, 42, ""},
        {"%d of %d", kProgressTextPercent, 42, ""},
        {"%n", kProgressTextPercent, 42, ""},
        {"%ld", kProgressTextPercent, 42, ""},
        {"%999d", kProgressTextPercent, 42, ""},
        {"50%", kProgressTextPercent, 42, ""},
        {"%.3d", kProgressTextValue, 7, "007"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatProgressText(c.format, c.mode, c.value), c.text) << c.format;
    // The value keeps its fraction here, 999 of 1000 being 99.9; cutting it to 99 is left to
    // FormatProgressText.
    EXPECT_EQ(ProgressDisplayValue(kProgressTextPercent, 999, 0, 1000), 99.9);
    EXPECT_EQ(ProgressDisplayValue(kProgressTextPercent, 5, 5, 5), 0.0) << "an empty range divides nothing";
    EXPECT_EQ(ProgressDisplayValue(kProgressTextModeMask, 50, 0, 100), 0.0);
}

TEST(ProgressPainterTest, SetTextFormatClearsBothOnAnEmptyFormatOrMode) {
    CProgressPainter p;
    p.SetTextFormat("%d%%", kProgressTextPercent);
    EXPECT_EQ(p.GetStyle() & kProgressTextModeMask, kProgressTextPercent);
    EXPECT_EQ(p.GetTextFormat(), "%d%%");
    // An empty format clears the mode bits as well, even though a mode was passed, so no text
    // remains switched on.
    p.SetTextFormat("", kProgressTextPercent);
    EXPECT_EQ(p.GetStyle() & kProgressTextModeMask, 0u);
    EXPECT_EQ(p.GetTextFormat(), "");
}

class ProgressDrawTest : public ::testing::Test {
protected:
    // The surface is 100 pixels wide and the default range ends at 100, so one position step is
    // one pixel. Both gradient ends have the same colour, which lets the bar pixels be compared
    // exactly.
    ProgressDrawTest() : dc(100, 10) {
        p.SetColors({0x00FF00, 0x00FF00});
        p.backgroundColour = 0x202020;
        p.barTextColour = 0xFFFFFF;
        p.backgroundTextColour = 0x000000;
    }
    CProgressPainter p;
    FakeSurface dc;
};

TEST_F(ProgressDrawTest, TheBarFillsItsShareOfTheRangeFromTheRightSide) {
    p.SetPos(30);
    p.DrawBar(dc, {0, 0, 100, 10}, false);
    // Position 30 fills columns 0 to 29. In reverse the same share covers columns 70 to 99.
    EXPECT_EQ(dc.image.At(29, 5), 0x00FF00u);
    EXPECT_EQ(dc.image.At(30, 5), 0x202020u);
    p.ModifyStyle(0, kProgressReverse);
    p.DrawBar(dc, {0, 0, 100, 10}, false);
    EXPECT_EQ(dc.image.At(70, 5), 0x00FF00u);
    EXPECT_EQ(dc.image.At(69, 5), 0x202020u);
    EXPECT_EQ(dc.backdrops, 0);
    p.backgroundColour = kNoColor;
    p.DrawBar(dc, {0, 0, 100, 10}, false);
    EXPECT_EQ(dc.backdrops, 1) << "without a background the bar is drawn over what lies behind";
}

TEST_F(ProgressDrawTest, MarginsAndVerticalBars) {
    // Margins of 10 on the left and right leave 80 columns, from 10 to 89. Half of them is 40, so
    // the bar covers columns 10 to 49, and the margins keep the background colour.
    p.margins = {10, 2, 10, 2};
    p.SetPos(50);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    EXPECT_EQ(dc.image.At(5, 5), 0x202020u);
    EXPECT_EQ(dc.image.At(10, 5), 0x00FF00u);
    EXPECT_EQ(dc.image.At(49, 5), 0x00FF00u);
    EXPECT_EQ(dc.image.At(50, 5), 0x202020u);
    EXPECT_EQ(dc.image.At(20, 1), 0x202020u);

    FakeSurface tall(10, 100);
    CProgressPainter v;
    v.SetColors({0x00FF00, 0x00FF00});
    v.backgroundColour = 0x202020;
    v.ModifyStyle(0, kProgressVertical);
    // A quarter of 100 rows is 25, counted from the bottom: rows 75 to 99 are filled.
    v.SetPos(25);
    v.DrawBar(tall, {0, 0, 10, 100}, true);
    EXPECT_EQ(tall.image.At(5, 99), 0x00FF00u) << "vertical bars grow from the bottom";
    EXPECT_EQ(tall.image.At(5, 75), 0x00FF00u);
    EXPECT_EQ(tall.image.At(5, 74), 0x202020u);
}

TEST_F(ProgressDrawTest, AnEmptyRangeFillsNothingAndALargeRangeDoesNotOverflow) {
    p.SetRange(5, 5);
    p.SetTextFormat("%d%%", kProgressTextPercent);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    EXPECT_EQ(dc.image.At(0, 5), 0x202020u);
    ASSERT_FALSE(dc.texts.empty());
    EXPECT_EQ(dc.texts[0].text, "0%");
    p.gradientOffset = 3;
    // With equal range ends there is nothing to wrap the offset by, so the call leaves it alone
    // instead of dividing by zero.
    p.ShiftGradient(7);
    EXPECT_EQ(p.gradientOffset, 3);

    CProgressPainter big;
    big.SetColors({0x00FF00, 0x00FF00});
    big.backgroundColour = 0x202020;
    big.SetRange(0, INT_MAX);
    big.SetPos(INT_MAX / 2);
    FakeSurface wide(1000, 4);
    big.DrawBar(wide, {0, 0, 1000, 4}, true);
    // The position times the width of 1000 does not fit in 32 bits. The edge should lie near the
    // middle; probing at 498 and 501 leaves room for rounding.
    EXPECT_EQ(wide.image.At(498, 2), 0x00FF00u);
    EXPECT_EQ(wide.image.At(501, 2), 0x202020u);
}

TEST_F(ProgressDrawTest, TextIsDrawnInTwoColoursClippedToTheBarAndTheRest) {
    p.SetTextFormat("%d%%", kProgressTextPercent);
    p.SetPos(40);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    // The text is drawn twice at the same place: first over the whole box in the background text
    // colour, then clipped to the 40 columns of the bar in the bar text colour.
    ASSERT_EQ(dc.texts.size(), 2u);
    EXPECT_EQ(dc.texts[0].text, "40%");
    EXPECT_EQ(dc.texts[0].colour, 0x000000u);
    EXPECT_EQ(dc.texts[0].clip, (PxRect{0, 0, 100, 10}));
    EXPECT_EQ(dc.texts[1].colour, 0xFFFFFFu);
    EXPECT_EQ(dc.texts[1].clip, (PxRect{0, 0, 40, 10}));
    // Centred: bottom centre at the middle of the box plus half the text height.
    EXPECT_EQ(dc.texts[0].x, 50);
    // The middle of the box is 5 and half the text height of 12 is 6, which puts the bottom of the
    // text at 11.
    EXPECT_EQ(dc.texts[0].y, 11);

    dc.texts.clear();
    p.backgroundTextColour = p.barTextColour;
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    EXPECT_EQ(dc.texts.size(), 1u) << "one colour is drawn once";
}

TEST_F(ProgressDrawTest, TiedTextWaitsUntilTheBarIsWideEnough) {
    p.SetTextFormat("%d%%", kProgressTextPercent);  // "10%" and "30%" measure 21 pixels
    p.ModifyStyle(0, kProgressTiedText);
    p.SetPos(10);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    // The bar is 10 pixels wide here and cannot hold 21 pixels of text, so nothing is drawn. At 30
    // pixels it fits, and a single pass inside the bar is enough.
    EXPECT_TRUE(dc.texts.empty());
    p.SetPos(30);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    ASSERT_EQ(dc.texts.size(), 1u);
    EXPECT_EQ(dc.texts[0].colour, 0xFFFFFFu);
    EXPECT_EQ(dc.texts[0].clip, (PxRect{0, 0, 30, 10}));
    EXPECT_EQ(dc.texts[0].x, 15) << "tied text is centred in the bar";
}

TEST_F(ProgressDrawTest, TextPlacementFollowsTheEdgeBitsAndTheFontAngle) {
    struct Case {
        std::uint32_t edges;
        int escapement;
        int x, y;
    };
    // Box 0..100 x 0..10; the text "50%" measures 21 x 12.
    const Case cases[] = {
        {kProgressTextLeft, 0, 10, 11},  {kProgressTextRight, 0, 89, 11}, {kProgressTextTop, 0, 50, 12},
        {kProgressTextBottom, 0, 50, 10}, {0, 0, 50, 11},                {0, 900, 56, 5},
        {0, 1800, 50, -1},               {0, 450, 50, 5},
    };
    for (const Case& c : cases) {
        // Clears the edge bits of the previous case before setting the new ones, as the painter is
        // shared by all cases.
        p.ModifyStyle(0xF0, c.edges);
        p.SetTextFormat("%d%%", kProgressTextPercent);
        // Equal text colours reduce the drawing to one call, so texts[0] is the only one to check.
        p.backgroundTextColour = p.barTextColour;
        p.SetPos(50);
        dc.texts.clear();
        dc.escapement = c.escapement;
        p.DrawBar(dc, {0, 0, 100, 10}, true);
        ASSERT_EQ(dc.texts.size(), 1u);
        EXPECT_EQ(dc.texts[0].x, c.x) << std::hex << c.edges << " " << std::dec << c.escapement;
        EXPECT_EQ(dc.texts[0].y, c.y) << std::hex << c.edges << " " << std::dec << c.escapement;
    }
}

TEST_F(ProgressDrawTest, GradientShiftAndBrushes) {
    p.SetColors({0x000000, 0x0000FF});
    p.SetRange(0, 100);
    // The offset wraps at the length of the range: 130 becomes 30, and 30 - 40 = -10 becomes 90.
    p.ShiftGradient(130);
    EXPECT_EQ(p.gradientOffset, 30);
    p.ShiftGradient(-40);
    EXPECT_EQ(p.gradientOffset, 90);
    p.gradientOffset = 0;
    p.SetPos(100);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    const Colorref unshiftedAt50 = dc.image.At(50, 5);
    // An offset of 25 on a full bar of 100 pixels moves the pattern 25 pixels along, so the colour
    // seen at 50 now appears at 75.
    p.gradientOffset = 25;
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    EXPECT_EQ(dc.image.At(75, 5), unshiftedAt50);

    SurfaceBrush brush;
    // A brush takes the place of the gradient inside the bar; the background is unaffected. The
    // painter keeps a plain pointer, so the brush must live as long as drawing uses it.
    p.barBrush = &brush;
    p.SetPos(20);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    EXPECT_EQ(dc.image.At(10, 5), FakeSurface::kBrushColour);
    EXPECT_EQ(dc.image.At(30, 5), 0x202020u);
}

TEST_F(ProgressDrawTest, TheClipRegionBoundsTheWholeDrawing) {
    // The region covers the left half while the bar fills the whole width, so the colour at column
    // 50 can change only if the clip is ignored.
    p.SetClipRgn({{0, 0, 50, 10}});
    p.SetPos(100);
    p.DrawBar(dc, {0, 0, 100, 10}, true);
    EXPECT_EQ(dc.image.At(49, 5), 0x00FF00u);
    EXPECT_EQ(dc.image.At(50, 5), 0x123456u) << "outside the region nothing is drawn";
    EXPECT_TRUE(dc.clipRects.empty()) << "the clip is lifted afterwards";
}

}  // namespace
