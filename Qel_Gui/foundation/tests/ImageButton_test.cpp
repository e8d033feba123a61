/*
 * Paints a real image button into a bitmap and probes single pixels to see which face it shows at
 * rest, pressed, hovered and disabled. Mouse events are handed straight to the button, so no real
 * pointer is needed, while clicks are counted through the button event that reaches the parent
 * panel. The faces are built so that a probe tells apart the key corner, the edge column and the
 * body, which makes a shift by one pixel visible.
 */
#include "ImageButton.h"

#include <gtest/gtest.h>

#include "WxTestSupport.h"

namespace {

constexpr Colorref kInColour = MakeColorref(220, 30, 30);
constexpr Colorref kOutColour = MakeColorref(30, 30, 220);
constexpr Colorref kEdge = MakeColorref(20, 200, 20);

// A 20 x 10 face: key-colour top-left corner, a green first column, the rest `body`.
wxBitmap Face(Colorref body) {
    wxImage image(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            Colorref c = x == 0 ? kEdge : body;
            // The key corner also covers the top of the green column, so probes for the edge
            // colour use row 5, below it.
            if (x < 3 && y < 3) c = 0xFF00FF;
            image.SetRGB(x, y, static_cast<unsigned char>(ColorRed(c)), static_cast<unsigned char>(ColorGreen(c)),
                         static_cast<unsigned char>(ColorBlue(c)));
        }
    return wxBitmap(image);
}

class ImageButtonTest : public ::testing::Test {
protected:
    ImageButtonTest() {
        button = new CImageButton(window.panel, 1001, "", wxPoint(10, 10), wxSize(40, 20));
        // The order is in, out, down, disabled. The last two are left empty so that the tests
        // exercise the fallbacks to the in face.
        button->SetStateBitmaps({Face(kInColour), 0xFF00FF}, {Face(kOutColour), 0xFF00FF}, {}, {});
        // Shrinks the button from 40 x 20 to the 20 x 10 of its image, the size that Paint()
        // renders and the mouse positions assume.
        button->SizeToImage();
    }
    wxBitmap Paint() {
        return Render(20, 10, [this](wxDC& dc) { button->DrawItem(dc); });
    }
    void Mouse(wxEventType type, int x, int y, bool leftDown = false) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetLeftDown(leftDown);
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
    WindowFixture window;
    // Owned by the panel, which deletes it, so the fixture has no destructor for it.
    CImageButton* button;
};

TEST_F(ImageButtonTest, KeyColourPixelsShowTheWindowBehind) {
    EXPECT_EQ(button->GetSize(), wxSize(20, 10));
    button->SetTransparent(false);
    const wxBitmap shot = Paint();
    EXPECT_EQ(Probe(shot, 1, 1), BackdropPanel::kLeft) << "the key colour shows the parent's pixels";
    EXPECT_EQ(Probe(shot, 10, 5), kOutColour);
    EXPECT_EQ(Probe(shot, 0, 5), kEdge);
}

TEST_F(ImageButtonTest, PressedShowsTheInFaceMovedByOnePixelAndClickEmitsAButtonEvent) {
    int clicks = 0;
    window.panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        EXPECT_EQ(e.GetId(), 1001);
        ++clicks;
    });
    Mouse(wxEVT_LEFT_DOWN, 5, 5, true);
    EXPECT_TRUE(button->IsPressed());
    const wxBitmap pressed = Paint();
    EXPECT_EQ(Probe(pressed, 10, 5), kInColour);
    // The green column normally stands at x = 0. In the pressed picture it is at x = 1, and x = 0
    // no longer shows it.
    EXPECT_EQ(Probe(pressed, 1, 5), kEdge) << "moved one pixel right";
    EXPECT_NE(Probe(pressed, 0, 5), kEdge);
    Mouse(wxEVT_LEFT_UP, 5, 5);
    EXPECT_EQ(clicks, 1);
    Mouse(wxEVT_LEFT_DOWN, 5, 5, true);
    Mouse(wxEVT_LEFT_UP, 50, 50);
    EXPECT_EQ(clicks, 1) << "a release outside the button is no click";
    // wxWidgets reports the second press of a fast pair as a double click in place of a left-down,
    // so a button that ignored it would lose that click.
    Mouse(wxEVT_LEFT_DCLICK, 5, 5, true);
    Mouse(wxEVT_LEFT_UP, 5, 5);
    EXPECT_EQ(clicks, 2) << "a fast second click is a click";
}

TEST_F(ImageButtonTest, HoverLightsTheInFaceButNotWithTheButtonAlreadyHeld) {
    // The same move is sent twice, first with the left button held and then released; only the
    // second one lights the button.
    Mouse(wxEVT_MOTION, 5, 5, true);
    EXPECT_FALSE(button->IsMouseOver());
    Mouse(wxEVT_MOTION, 5, 5);
    EXPECT_TRUE(button->IsMouseOver());
    EXPECT_EQ(Probe(Paint(), 10, 5), kInColour);
    Mouse(wxEVT_LEAVE_WINDOW, 30, 30);
    EXPECT_FALSE(button->IsMouseOver());
    EXPECT_EQ(Probe(Paint(), 10, 5), kOutColour);
}

TEST_F(ImageButtonTest, ADisabledButtonWithoutADisabledFaceShowsTheInFaceEmbossed) {
    button->Enable(false);
    const wxBitmap shot = Paint();
    const SystemColours sys = SystemColoursFromDesktop();
    // The body colour counts as ink. The highlight of the neighbouring ink falls on this pixel
    // too, but the shadow is drawn over it.
    EXPECT_EQ(Probe(shot, 10, 5), sys.btnShadow) << "the in image's ink in the shadow colour";
    EXPECT_NE(Probe(shot, 10, 5), kInColour);
}

TEST_F(ImageButtonTest, GreyCopiesStateColoursAndSystemColourChanges) {
    // The out face is requested as a grey copy, which is derived from the in face. A button at
    // rest shows the out face, so the probe expects the grey of the in colour.
    button->SetStateBitmaps({Face(kInColour), 0xFF00FF}, ButtonBitmap::Grey(), {}, {});
    EXPECT_EQ(Probe(Paint(), 10, 5), image_button::GreyPixel(kInColour));

    EXPECT_EQ(button->SetStateColor(6, 0x123456, true), 3);
    EXPECT_EQ(button->SetStateColor(2, 0x123456, true), 0);
    EXPECT_EQ(button->GetStateColours().Get(2), 0x123456u);
    wxSysColourChangedEvent changed;
    // The event reloads the colour table from the desktop, so the colour set at index 2 just above
    // is lost by design of the reset.
    button->ProcessWindowEvent(changed);
    EXPECT_EQ(button->GetStateColours().Get(2), SystemColoursFromDesktop().btnFace);

    EXPECT_EQ(button->SetIcons(kResMinIcon, -3), 0);
    EXPECT_TRUE(button->HasIcon(1));
    EXPECT_EQ(button->SetIcons(9999, 0), 1);
}

TEST_F(ImageButtonTest, BitmapsAreSharedSoFreeingOneButtonLeavesTheOtherWhole) {
    wxBitmap shared = Face(kOutColour);
    auto* other = new CImageButton(window.panel, 1002, "", wxPoint(60, 10), wxSize(20, 10));
    other->SetStateBitmaps({shared, 0xFF00FF}, {shared, 0xFF00FF}, {}, {});
    button->SetStateBitmaps({shared, 0xFF00FF}, {shared, 0xFF00FF}, {}, {});
    // wxBitmap is reference counted: both buttons and the local variable share one set of pixels.
    // Freeing and destroying the first button may drop its own references, but the others must
    // still paint. The button pointer is dead after Destroy() and is not used again.
    button->FreeImages(true);
    button->Destroy();
    EXPECT_TRUE(shared.IsOk());
    EXPECT_EQ(Probe(Render(20, 10, [&](wxDC& dc) { other->DrawItem(dc); }), 10, 5), kOutColour);
    EXPECT_EQ(Probe(shared, 10, 5), kOutColour);
}

TEST_F(ImageButtonTest, DisablingTheFocusedButtonMovesTheFocusOn) {
    auto* next = new CImageButton(window.panel, 1002, "Next", wxPoint(60, 10), wxSize(40, 20));
    window.frame->Raise();
    button->SetFocus();
    // Focus arrives through window system events, so the test waits for it. Without a server that
    // grants focus there is nothing to check, and the test is skipped.
    RunUntil([&] { return button->HasFocus(); }, 2000);
    if (!button->HasFocus()) GTEST_SKIP() << "the X server gives no keyboard focus";
    button->Enable(false);
    RunUntil([&] { return !button->HasFocus(); }, 2000);
    EXPECT_FALSE(button->HasFocus());
    // Either the next button or the panel may take the focus; what matters is that it does not
    // stay on a disabled control.
    EXPECT_TRUE(next->HasFocus() || window.panel->HasFocus());
}

}  // namespace
