/*
 * Checks the decisions behind an image button without a window: which face, icon and colours a
 * state selects, where image and caption go, when hovering starts and ends, and how pixels are
 * recoloured. The rules are fed plain values such as PaintState and PlacementInput, so the results
 * can be compared exactly. The hover tracker, the colour table and the placement input are carried
 * from step to step inside their tests, so the order of the calls there matters.
 */
#include "ImageButtonLogic.h"

#include <gtest/gtest.h>

using namespace image_button;

namespace {

PaintState State(bool pressed, bool over, bool disabled, bool focused = false) {
    PaintState s;
    s.pressed = pressed;
    s.over = over;
    s.disabled = disabled;
    s.focused = focused;
    return s;
}

TEST(ImageButtonLogicTest, FaceChoiceFollowsTheStateAndTheBitmapsPresent) {
    struct Case {
        PaintState state;
        std::array<bool, 4> present;
        int index;
        bool disabledLook;
    };
    // The flags tell which faces exist, with the in face first and the out face second. A missing
    // face falls back to another one, and -1 comes back when there is none at all.
    const std::array<bool, 4> inOut{true, true, false, false};
    const std::array<bool, 4> all{true, true, true, true};
    const std::array<bool, 4> inOnly{true, false, false, false};
    const Case cases[] = {
        {State(true, true, false), inOut, kIn, false},     // pressed without a down bitmap: in
        {State(false, true, false), inOut, kIn, false},    // over: in
        {State(false, false, true), inOut, kIn, true},     // disabled without a disabled bitmap
        {State(false, false, false), inOut, kOut, false},  // normal: out
        {State(true, true, false), all, kDown, false},
        {State(false, false, true), all, kDisabled, false},
        {State(false, false, false), inOnly, kIn, false},
        {State(false, false, false), {false, false, false, false}, -1, false},
    };
    for (const Case& c : cases) {
        const BitmapChoice choice = ChooseBitmap(c.state, c.present);
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.disabledLook, c.disabledLook);
    }
    // Icon 0 serves the pressed and hovered states. Icon 1 is for the normal state, but only if
    // the second argument says it exists; otherwise icon 0 is used there too.
    EXPECT_EQ(ChooseIcon(State(true, false, false), true), 0);
    EXPECT_EQ(ChooseIcon(State(false, true, false), true), 0);
    EXPECT_EQ(ChooseIcon(State(false, false, false), true), 1);
    EXPECT_EQ(ChooseIcon(State(false, false, false), false), 0);
}

TEST(ImageButtonLogicTest, StateColourIndexes) {
    // Indexes come in pairs, background even and text odd: 0 and 1 for hovered or pressed, 2 and 3
    // for normal, 4 and 5 for focused. Pressed wins over focused, hence 0 and not 4 on the next
    // line.
    EXPECT_EQ(BackgroundColourIndex(State(false, true, false)), 0);
    EXPECT_EQ(BackgroundColourIndex(State(true, false, false, true)), 0);
    EXPECT_EQ(BackgroundColourIndex(State(false, false, false, true)), 4);
    EXPECT_EQ(BackgroundColourIndex(State(false, false, false)), 2);
    EXPECT_EQ(TextColourIndex(State(false, true, false)), 1);
    EXPECT_EQ(TextColourIndex(State(false, false, false, true)), 5);
    EXPECT_EQ(TextColourIndex(State(false, false, false)), 3);
}

TEST(ImageButtonLogicTest, AnIndexAboveFiveChangesNothingAndResetRestoresTheSystemColours) {
    SystemColours sys;
    sys.btnFace = 0x010101;
    sys.btnText = 0x020202;
    StateColours colours(sys);
    // Valid indexes are 0 to 5. Set answers 3 for a rejected index and 0 for success, and the loop
    // below proves that the rejected call touched no slot.
    EXPECT_EQ(colours.Set(6, 0xABCDEF), 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(colours.Get(i), i % 2 == 0 ? 0x010101u : 0x020202u);
    EXPECT_EQ(colours.Set(5, 0xABCDEF), 0);
    EXPECT_EQ(colours.Get(5), 0xABCDEFu);
    colours.Reset(sys);
    EXPECT_EQ(colours.Get(5), 0x020202u);
}

TEST(ImageButtonLogicTest, ThePressedImageMovesOneRightAndDownUnlessThereIsADownBitmap) {
    PlacementInput in;
    in.client = {0, 0, 40, 30};
    in.imageWidth = 20;
    in.imageHeight = 10;
    // Without a caption the image is centred: (40 - 20) / 2 = 10 across and (30 - 10) / 2 = 10
    // down.
    Placement p = PlaceImage(in);
    EXPECT_EQ(p.imageX, 10);
    EXPECT_EQ(p.imageY, 10);
    in.pressed = true;
    p = PlaceImage(in);
    EXPECT_EQ(p.imageX, 11);
    EXPECT_EQ(p.imageY, 11);
    in.hasDownBitmap = true;
    p = PlaceImage(in);
    EXPECT_EQ(p.imageX, 10);
    in.pressed = false;
    in.hasText = true;
    p = PlaceImage(in);
    EXPECT_EQ(p.imageX, 3) << "with a caption the image stands at the margin";
    // The caption starts after the margin, the image and a second gap: 3 + 20 + 3 = 26. It runs to
    // the client edge at 40.
    EXPECT_EQ(p.textRect.left, 26);
    EXPECT_EQ(p.textRect.right, 40);
}

TEST(ImageButtonLogicTest, MovingOntoTheButtonWithTheLeftButtonHeldDoesNotLightIt) {
    HoverTracker hover;
    // The first argument says whether the left button is held, the second whether the cursor is
    // inside. Entering with the button held does not light the button, while the later move with
    // it released does.
    HoverTracker::Action a = hover.OnMouseMove(true, true);
    EXPECT_FALSE(hover.IsOver());
    EXPECT_FALSE(a.repaint);
    a = hover.OnMouseMove(false, true);
    EXPECT_TRUE(hover.IsOver());
    EXPECT_TRUE(a.repaint);
    EXPECT_TRUE(a.trackLeave);
    a = hover.OnMouseMove(false, true);
    EXPECT_FALSE(a.repaint) << "already lit";
    a = hover.OnMouseMove(true, true);
    EXPECT_TRUE(hover.IsOver()) << "a press on a lit button keeps it lit";
    a = hover.OnMouseMove(false, false);
    EXPECT_FALSE(hover.IsOver());
    EXPECT_TRUE(a.repaint);
    // Clear reports whether the button was lit, so it gives false after the leave above and true
    // once it has been lit again.
    EXPECT_FALSE(hover.Clear());
    hover.OnMouseMove(false, true);
    EXPECT_TRUE(hover.Clear());
}

TEST(ImageButtonLogicTest, GreyAndDarkFormulas) {
    struct Case {
        Colorref in, grey, dark;
    };
    // The grey values fit the usual luminance weights 0.299, 0.587 and 0.114, cut down to whole
    // numbers: 200 * 0.299 = 59.8 gives 59. Dark is three quarters of each channel, also cut: 255
    // gives 191, 3 gives 2 and 1 gives 0.
    const Case cases[] = {
        {MakeColorref(200, 0, 0), MakeColorref(59, 59, 59), MakeColorref(150, 0, 0)},
        {MakeColorref(0, 200, 0), MakeColorref(117, 117, 117), MakeColorref(0, 150, 0)},
        {MakeColorref(0, 0, 200), MakeColorref(22, 22, 22), MakeColorref(0, 0, 150)},
        {MakeColorref(255, 3, 1), MakeColorref(78, 78, 78), MakeColorref(191, 2, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GreyPixel(c.in), c.grey) << std::hex << c.in;
        EXPECT_EQ(DarkPixel(c.in), c.dark) << std::hex << c.in;
    }
    PixelBuffer image(2, 1);
    image.At(0, 0) = 0xFF00FF;
    image.At(1, 0) = MakeColorref(200, 0, 0);
    // Key pixels must pass through unconverted, or the derived copy would no longer have a
    // transparent area matching the key.
    const PixelBuffer grey = DeriveCopy(image, CopyKind::kGrey, 0xFF00FF);
    EXPECT_EQ(grey.At(0, 0), 0xFF00FFu) << "the key colour stays";
    EXPECT_EQ(grey.At(1, 0), MakeColorref(59, 59, 59));
}

TEST(ImageButtonLogicTest, MasksBlackenTheKeyAndTheDisabledLookEmbossesTheInk) {
    PixelBuffer image(3, 3, MakeColorref(255, 255, 255));
    image.At(0, 0) = MakeColorref(10, 20, 30);  // ink
    image.At(1, 1) = 0xFF00FF;                  // key
    // The mask is stored row by row, so entry 4 is pixel (1, 1) of the 3 x 3 image. MakeMask also
    // changes its input, turning the key pixel black, which is why the mask has to go along to
    // DisabledLook: by colour alone that pixel would now pass for ink.
    const std::vector<bool> mask = MakeMask(image, 0xFF00FF);
    EXPECT_TRUE(mask[4]);
    EXPECT_FALSE(mask[0]);
    EXPECT_EQ(image.At(1, 1), 0u);
    // Ink is drawn in the highlight colour one pixel right and down, and in the shadow colour at
    // its own place. The ink at (0, 0) therefore gives shadow at (0, 0) and highlight at (1, 1).
    // The masked pixel (1, 1) casts nothing, so (2, 2) stays transparent.
    const PixelBuffer look = DisabledLook(image, mask, 0xEEEEEE, 0x444444);
    EXPECT_EQ(look.At(0, 0), 0x444444u);
    EXPECT_EQ(look.AlphaAt(0, 0), 255);
    EXPECT_EQ(look.At(1, 1), 0xEEEEEEu) << "the highlight moved by one";
    EXPECT_EQ(look.AlphaAt(2, 2), 0) << "masked pixels are no ink";
    EXPECT_EQ(look.AlphaAt(2, 0), 0) << "white is no ink";
}

}  // namespace
