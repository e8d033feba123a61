/*
 * Checks the progress bar by calling its drawing and timer handlers directly. Each test gets a
 * fresh control in a window of its own, starting with the range 0 to 100. Paint renders DrawItem
 * into a bitmap of the control's size, so the position, range and colours set before it decide
 * which pixels are found.
 */
#include "GradientProgressCtrl.h"

#include <gtest/gtest.h>

#include "WxTestSupport.h"

namespace {

class ProgressCtrlTest : public ::testing::Test {
protected:
    ProgressCtrlTest() {
        // The panel is the parent and deletes the control with itself, so the fixture must not
        // delete bar.
        bar = new CGradientProgressCtrl(window.panel, 1101, wxPoint(20, 96), wxSize(200, 14), 0xF0);
        bar->SetBkColor(0x202020);
    }
    wxBitmap Paint() {
        return Render(200, 14, [this](wxDC& dc) { bar->DrawItem(dc, false); });
    }
    WindowFixture window;
    CGradientProgressCtrl* bar;
};

TEST_F(ProgressCtrlTest, RangeCallsPackUpperHighAndLowerLow) {
    // The return value packs the previous limits in the same way, here the initial 100 and 0.
    EXPECT_EQ(bar->SetRange((200u << 16) | 100u), (100u << 16) | 0u);
    ProgressRange range;
    // True returns the lower limit and false the upper; the structure receives both and may be
    // null.
    EXPECT_EQ(bar->GetRange(true, &range), 100);
    EXPECT_EQ(bar->GetRange(false, nullptr), 200);
    EXPECT_EQ(range.iLow, 100);
    EXPECT_EQ(range.iHigh, 200);
    EXPECT_EQ(bar->SetRange32(0, 100), (200u << 16) | 100u);
    for (int i = 0; i < 10; ++i) bar->StepIt();
    EXPECT_EQ(bar->GetPos(), 100);
    // A step at the upper limit stays there instead of starting again at the lower one.
    EXPECT_EQ(bar->StepIt(), 100);
    EXPECT_EQ(bar->GetPos(), 100);
}

TEST_F(ProgressCtrlTest, ASolidBarFillsItsShareAndTheRestShowsTheBackground) {
    EXPECT_EQ(bar->SetBarColor(0x00C0FF, 0), kClrDefault);
    // 50 of 100 fills 100 of the 200 pixels, so the probes at 98 and 102 stand on either side of
    // the edge.
    bar->SetPos(50);
    const wxBitmap shot = Paint();
    EXPECT_EQ(Probe(shot, 2, 7), 0x00C0FFu);
    EXPECT_EQ(Probe(shot, 98, 7), 0x00C0FFu);
    EXPECT_EQ(Probe(shot, 102, 7), 0x202020u);
    bar->SetBkColor(kNoColor);
    EXPECT_EQ(Probe(Paint(), 150, 7), BackdropPanel::kLeft) << "without a background colour the parent shows";
}

TEST_F(ProgressCtrlTest, TiedTextIsDrawnOnlyWhenTheBarIsWideEnough) {
    // The control is given a pointer, so the font is static: the fixture destroys the control
    // after the locals of the test are gone.
    static const wxFont font(wxFontInfo(10).Family(wxFONTFAMILY_SWISS));
    bar->SetBarFont(&font, false);
    bar->SetBarColor(0x000000, 0);
    bar->Painter().barTextColour = 0xFFFFFF;
    bar->Painter().backgroundTextColour = 0xFFFFFF;
    bar->Painter().SetTextFormat("%d%%", kProgressTextPercent);
    bar->Painter().ModifyStyle(0, kProgressTiedText);
    auto whitePixels = [](const wxBitmap& shot, int right) {
        int n = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < right; ++x)
                if (ColorRed(Probe(shot, x, y)) > 200) ++n;
        return n;
    };
    bar->SetPos(3);  // 6 pixels: narrower than "3%"
    EXPECT_EQ(whitePixels(Paint(), 200), 0);
    // 60 of 100 makes the bar 120 pixels wide, the limit used in the counts below.
    bar->SetPos(60);
    const wxBitmap wide = Paint();
    EXPECT_GT(whitePixels(wide, 120), 5) << "the text stands inside the bar";
    EXPECT_EQ(whitePixels(wide, 200) - whitePixels(wide, 120), 0) << "and nowhere else";
}

TEST_F(ProgressCtrlTest, TextTooltipAndTimers) {
    EXPECT_TRUE(bar->SetText("Text"));
    char buffer[3];
    // Three bytes hold two characters and the terminator; the result counts the characters copied,
    // not the full length.
    EXPECT_EQ(bar->GetText(buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "Te");
    EXPECT_EQ(bar->GetTextLength(), 4);
    bar->SetTooltipFormat("%d%%", kProgressTextPercent);
    bar->SetPos(42);
    EXPECT_EQ(bar->GetTooltipText(), "42%");
    bar->OnTimer(11);
    EXPECT_EQ(bar->GetPos(), 52);
    bar->gradientShiftStep = 30;
    // Four shifts of 30 make 120, which wraps at 100 and leaves 20.
    bar->OnTimer(12);
    bar->OnTimer(12);
    bar->OnTimer(12);
    bar->OnTimer(12);
    EXPECT_EQ(bar->Painter().gradientOffset, 20);
    // A range of width 0 gives nothing to wrap or scale by; the timer and the painting must both
    // cope with it.
    bar->SetRange32(7, 7);
    bar->OnTimer(12);
    EXPECT_EQ(bar->Painter().gradientOffset, 20) << "an empty range leaves the offset";
    EXPECT_NO_FATAL_FAILURE(Paint());
}

}  // namespace
