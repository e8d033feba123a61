// The window-free part of the image button (CImageButton, ImageButton.h): which face is shown
// in which state, where the image and the caption go, the mouse-over rule, the six state
// colours, and the pixel maths of masks, grey, darkened and disabled copies.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "PaintTypes.h"

namespace image_button {

// The four state bitmaps, in this index order.
enum BitmapState { kIn = 0, kOut = 1, kDown = 2, kDisabled = 3 };

// The state of one paint, taken from the button's own flags.
struct PaintState {
    bool pressed = false;
    bool focused = false;
    bool disabled = false;
    bool over = false;
};

// Which of the four bitmaps a paint uses (-1: none), and whether it is drawn in the disabled
// look (the in image embossed), which happens for a disabled button without a disabled bitmap.
struct BitmapChoice {
    int index = -1;
    bool disabledLook = false;
};
BitmapChoice ChooseBitmap(const PaintState& state, const std::array<bool, 4>& present);

// Which icon a paint uses: 0 while pressed or under the mouse, else 1 when there is one.
int ChooseIcon(const PaintState& state, bool hasSecondIcon);

// Index of the state colour for the background (0, 4 or 2) and the caption (1, 5 or 3).
int BackgroundColourIndex(const PaintState& state);
int TextColourIndex(const PaintState& state);

// The six state colours: 0 background and 1 text while over or pressed; 2 and 3 normally;
// 4 and 5 while focused. All start as the system's button face and button text.
class StateColours {
public:
    explicit StateColours(const SystemColours& sys = {}) { Reset(sys); }
    void Reset(const SystemColours& sys);
    // 0 done; 3 for an index above 5 (nothing changes).
    int Set(unsigned index, Colorref colour);
    Colorref Get(int index) const { return colours_[static_cast<size_t>(index)]; }

private:
    std::array<Colorref, 6> colours_{};
};

// Where the image and the caption go inside the client rectangle.
struct Placement {
    int imageX = 0, imageY = 0;
    PxRect textRect;
};
struct PlacementInput {
    PxRect client;
    int imageWidth = 0, imageHeight = 0;
    bool hasText = false;
    int marginX = 3, marginY = 3;
    bool pressed = false;
    bool hasDownBitmap = false;
    int pressedOffsetX = 1, pressedOffsetY = 1;
};
Placement PlaceImage(const PlacementInput& in);

// Mouse-over tracking. A move with the left button already held down does not light a button
// that was not lit; a move over another window clears the flag.
class HoverTracker {
public:
    struct Action {
        bool repaint = false;
        bool trackLeave = false;
    };
    Action OnMouseMove(bool leftButtonDown, bool cursorOverThisButton);
    // Leaving, losing the focus, cancel-mode and deactivation: true when a repaint is due.
    bool Clear();
    bool IsOver() const { return over_; }

private:
    bool over_ = false;
};

// grey = trunc(0.299 r + 0.587 g + 0.114 b) in all three channels.
Colorref GreyPixel(Colorref c);
// Each channel c becomes trunc(c - 0.25 c).
Colorref DarkPixel(Colorref c);

enum class CopyKind { kGrey, kDark };
// A copy in which every pixel other than `exclude` is greyed or darkened.
PixelBuffer DeriveCopy(const PixelBuffer& source, CopyKind kind, Colorref exclude);

// The mask of an image: true where the pixel has the key colour. Making it turns those pixels
// of the image black, so that drawing the image over the masked background leaves it visible.
std::vector<bool> MakeMask(PixelBuffer& image, Colorref key);

// The disabled look of an image (DrawState's embossing): the image is composed over white
// through its mask; every pixel that is not then white is ink. The result has alpha: ink drawn
// in `highlight` moved by (1, 1), then in `shadow` in place; all else transparent.
PixelBuffer DisabledLook(const PixelBuffer& image, const std::vector<bool>& mask, Colorref highlight, Colorref shadow);

}  // namespace image_button
