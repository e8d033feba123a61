/*
 * Checks the bands a gradient is split into, and the pixels and fills that arrive on a
 * FakeSurface. Pixel tests mostly go through Row, whose surface is one pixel high, so pixel x is
 * position x along the gradient. Many expectations use a ramp from black to red, where the red
 * channel alone tells how far the gradient has come. An end of -1 stands for the full length.
 */
#include "GradientPainter.h"

#include <gtest/gtest.h>

#include <numeric>

#include "FakeSurface.h"

namespace {

constexpr Colorref kBlack = MakeColorref(0, 0, 0);
constexpr Colorref kRed = MakeColorref(255, 0, 0);

CGradientPainter TwoPegs(Colorref a, Colorref b) {
    CGradientPainter p;
    p.SetColors({a, b});
    return p;
}

int TotalWidth(const GradientBandList& bands) {
    return std::accumulate(bands.begin(), bands.end(), 0, [](int s, const GradientBand& b) { return s + b.width; });
}

// The colours of one row of a horizontal gradient drawn into a 1-pixel-high surface.
std::vector<Colorref> Row(CGradientPainter& p, int width, int from, int to, int shift) {
    // The grey start colour shows which pixels a partial draw left untouched.
    FakeSurface dc(width, 1, 0x777777);
    p.Draw(dc, {0, 0, width, 1}, from, to, shift);
    return dc.image.pixels;
}

TEST(GradientPainterTest, BandsOfBlackToRedFollowTheChannelDifferenceAndTheLength) {
    struct Case {
        int length;
        size_t bands;
        int minStep, maxStep;
    };
    // Both the length and the channel difference limit the number of bands. 100 pixels give 100
    // bands with red rising by 2 or 3 (255 / 100 = 2.55); 1000 pixels give only 255 bands, each 1
    // redder than the last.
    for (const Case& c : {Case{100, 100, 2, 3}, Case{1000, 255, 1, 1}}) {
        CGradientPainter p = TwoPegs(kBlack, kRed);
        GradientBandList bands;
        p.GetBands(bands, c.length, 0, -1, kUnlimitedColours);
        ASSERT_EQ(bands.size(), c.bands) << c.length;
        EXPECT_EQ(TotalWidth(bands), c.length);
        EXPECT_EQ(bands.front().colour, kBlack);
        for (size_t i = 1; i < bands.size(); ++i) {
            const int step = ColorRed(bands[i].colour) - ColorRed(bands[i - 1].colour);
            EXPECT_GE(step, c.minStep) << i;
            EXPECT_LE(step, c.maxStep) << i;
            EXPECT_EQ(ColorGreen(bands[i].colour) + ColorBlue(bands[i].colour), 0);
        }
        if (c.length == 100) {
            for (const GradientBand& b : bands) EXPECT_EQ(b.width, 1);
        }
    }
}

TEST(GradientPainterTest, EqualPegsGiveOneBandAndOnePegOneBandOfItsColour) {
    CGradientPainter p = TwoPegs(0x336699, 0x336699);
    GradientBandList bands;
    p.GetBands(bands, 250, 0, -1, kUnlimitedColours);
    EXPECT_EQ(bands, (GradientBandList{{0x336699, 250}}));

    CGradientPainter single;
    single.SetColors({0x112233});
    bands.clear();
    // The range 10 to 40 asks for 30 of the 250 pixels, hence one band of 30.
    single.GetBands(bands, 250, 10, 40, kUnlimitedColours);
    EXPECT_EQ(bands, (GradientBandList{{0x112233, 30}}));
    // Weights belong to the gaps between pegs, and a single peg has none.
    EXPECT_TRUE(single.weights.empty());
}

TEST(GradientPainterTest, APaletteDeviceGetsAtMost236Steps) {
    CGradientPainter p = TwoPegs(kBlack, kRed);
    FakeSurface dc(1000, 1);
    // Without the palette limit these 1000 pixels would get 255 bands, as in the first test.
    dc.palette = true;
    dc.bits = 8;
    p.Draw(dc, {0, 0, 1000, 1}, 0, -1, 0);
    EXPECT_EQ(dc.fills.size(), 236u);

    p.paletteWanted = true;
    p.CreatePalette();
    EXPECT_EQ(p.GetPalette().size(), 236u);
    p.SetColors({kBlack, kRed});
    EXPECT_TRUE(p.GetPalette().empty()) << "new colours drop the palette";
}

TEST(GradientPainterTest, ShiftsWrapAroundTheLength) {
    CGradientPainter p = TwoPegs(kBlack, kRed);
    const std::vector<Colorref> plain = Row(p, 100, 0, -1, 0);
    EXPECT_EQ(Row(p, 100, 0, -1, 100), plain);
    EXPECT_EQ(Row(p, 100, 0, -1, -10), Row(p, 100, 0, -1, 90));
    // Shifts are reduced to a remainder that is not negative, which the % operator alone would not
    // give: -1000000010 = -10000001 * 100 + 90, so it acts like 90.
    EXPECT_EQ(Row(p, 100, 0, -1, -1000000010), Row(p, 100, 0, -1, 90));
    // A shift moves the gradient forward: what stood at x now stands at x + shift.
    for (int shift : {1, 30, 99}) {
        const std::vector<Colorref> shifted = Row(p, 100, 0, -1, shift);
        for (int x = 0; x < 100; ++x) ASSERT_EQ(shifted[static_cast<size_t>((x + shift) % 100)], plain[static_cast<size_t>(x)]) << shift << " " << x;
    }
}

TEST(GradientPainterTest, APartPaintsOnlyItsPixelsWithTheColoursOfTheWhole) {
    CGradientPainter p = TwoPegs(0x000000, 0xFFFFFF);
    // The shift of 37 puts the seam, where the gradient starts again, at pixel 37. That lies
    // inside the part from 20 to 50, so both sides of the wrap are compared.
    const std::vector<Colorref> whole = Row(p, 200, 0, -1, 37);
    const std::vector<Colorref> part = Row(p, 200, 20, 50, 37);
    for (int x = 0; x < 200; ++x) {
        if (x >= 20 && x < 50) {
            EXPECT_EQ(part[static_cast<size_t>(x)], whole[static_cast<size_t>(x)]) << x;
        } else {
            EXPECT_EQ(part[static_cast<size_t>(x)], 0x777777u) << x;
        }
    }
}

TEST(GradientPainterTest, DirectionsMapRangesToTheirSide) {
    struct Case {
        int direction;
        PxRect expected;
    };
    // The range is measured from the side where the direction starts: left, right, top and bottom
    // for 0 to 3. Direction 1 gives 110 - 30 = 80 to 110, and direction 3 gives 70 - 30 = 40 to
    // 70.
    const PxRect rect{10, 20, 110, 70};
    for (const Case& c : {Case{0, {10, 20, 40, 70}}, Case{1, {80, 20, 110, 70}}, Case{2, {10, 20, 110, 50}},
                          Case{3, {10, 40, 110, 70}}}) {
        EXPECT_EQ(CGradientPainter::BandRect(rect, c.direction, 0, 30), c.expected) << c.direction;
    }
    // Direction 1, from 0 to 30, on a 100-pixel-wide rectangle fills its right 30 pixels.
    CGradientPainter p = TwoPegs(kBlack, kRed);
    p.direction = CGradientPainter::RightToLeft;
    FakeSurface dc(100, 1, 0x777777);
    p.Draw(dc, {0, 0, 100, 1}, 0, 30, 0);
    // Grey can serve as the mark for unpainted pixels because no colour between black and red
    // equals it.
    for (int x = 0; x < 100; ++x) EXPECT_EQ(dc.image.At(x, 0) == 0x777777u, x < 70) << x;
    EXPECT_EQ(dc.image.At(99, 0), kBlack) << "the gradient starts at the right";
}

TEST(GradientPainterTest, WeightsPlaceTheGapsAndALowDepthDeviceGetsOneFill) {
    CGradientPainter p;
    p.SetColors({kBlack, kRed, kBlack});
    // The first gap takes 25 of 100, so on 200 pixels red stands at pixel 50. Pixel 49 has about
    // 255 * 49 / 50 = 250, and pixel 199, at the end of the 150-pixel fall, has less than 2 left.
    p.weights = {25.0, 75.0};
    const std::vector<Colorref> row = Row(p, 200, 0, -1, 0);
    EXPECT_EQ(row[0], kBlack);
    EXPECT_GE(ColorRed(row[49]), 240) << "the red peg stands at 25 percent";
    EXPECT_EQ(ColorRed(row[50]), 255);
    EXPECT_LE(ColorRed(row[199]), 2);

    FakeSurface dc(100, 10);
    // At 4 bits per pixel the gradient gives way to one fill in the colour of the first peg.
    dc.bits = 4;
    CGradientPainter two = TwoPegs(0x010203, kRed);
    two.Draw(dc, {0, 0, 100, 10}, 0, -1, 0);
    ASSERT_EQ(dc.fills.size(), 1u);
    EXPECT_EQ(dc.fills[0].rect, (PxRect{0, 0, 100, 10}));
    EXPECT_EQ(dc.fills[0].colour, 0x010203u);
}

TEST(GradientPainterTest, TheLengthFactorStretchesTheGradient) {
    CGradientPainter p = TwoPegs(kBlack, kRed);
    // The gradient is now 200 long but only 100 pixels show, so the last has about 255 * 99 / 200
    // = 126.
    p.lengthFactor = 2.0f;
    const std::vector<Colorref> row = Row(p, 100, 0, -1, 0);
    EXPECT_LE(ColorRed(row[99]), 130) << "only half of the gradient is visible";
    EXPECT_GE(ColorRed(row[99]), 124);
}

}  // namespace
