/*
 * Renders labels into bitmaps over a panel with a known backdrop and judges the result by its
 * pixels. White text is found by its high red and green values, and the extent of those pixels
 * shows alignment, line count and transparency.
 */
#include "TransparentLabel.h"

#include <gtest/gtest.h>

#include "WxTestSupport.h"

namespace {

TEST(TransparentLabelTest, ARightAlignedCentredLabelDrawsOneLineOverTheParent) {
    WindowFixture window;
    auto* label = new CTransparentStatic(window.panel, 1004, "Press Load to start recording now", wxPoint(0, 0),
                                         wxSize(150, 60), kStaticRight | kStaticCenterImage);
    EXPECT_EQ(label->SetTextColor(0xFFFFFF, true), 1);
    const wxBitmap shot = Render(150, 60, [&](wxDC& dc) { label->DrawItem(dc); });
    EXPECT_EQ(Probe(shot, 0, 0), BackdropPanel::kLeft) << "no background of its own";
    // The starting values lie outside the scanned range, so the first text pixel replaces them,
    // and bottom stays -1 if none is found.
    int top = 60, bottom = -1, right = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 150; ++x)
            if (ColorRed(Probe(shot, x, y)) > 200 && ColorGreen(Probe(shot, x, y)) > 200) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                right = std::max(right, x);
            }
    ASSERT_GE(bottom, 0) << "the text is drawn";
    EXPECT_GE(right, 145) << "right-aligned";
    EXPECT_LE(bottom - top, label->GetCharHeight()) << "one line";
    EXPECT_LE(std::abs((top + bottom) / 2 - 30), 4) << "vertically centred";
}

TEST(TransparentLabelTest, APlainLabelBreaksItsWords) {
    WindowFixture window;
    // The label is only 60 pixels wide, so the six words cannot share one line.
    auto* label = new CTransparentStatic(window.panel, 1006, "one two three four five six", wxPoint(0, 0), wxSize(60, 90));
    label->SetTextColor(0xFFFFFF, false);
    const wxBitmap shot = Render(60, 90, [&](wxDC& dc) { label->DrawItem(dc); });
    int bottom = -1;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 60; ++x)
            if (ColorRed(Probe(shot, x, y)) > 200 && ColorGreen(Probe(shot, x, y)) > 200) bottom = std::max(bottom, y);
    // Text reaching below two character heights needs at least a third line.
    EXPECT_GT(bottom, 2 * label->GetCharHeight()) << "several lines";
}

}  // namespace
