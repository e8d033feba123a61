/*
 * Supplies the decisions and pixel work behind one paint of a button, using plain values only.
 * ChooseBitmap or ChooseIcon picks the image, the two index functions pick slots of StateColours,
 * and PlaceImage turns the image size into positions. Press and hover outrank the other flags in
 * all of these choices, so image and colours agree. HoverTracker and StateColours keep state
 * between calls; the rest are free functions. MakeMask alters the image it is given, and
 * DisabledLook relies on the mask from that step.
 */
#include "ImageButtonLogic.h"

namespace image_button {

BitmapChoice ChooseBitmap(const PaintState& state, const std::array<bool, 4>& present) {
    BitmapChoice choice;
    if (state.pressed) {
        choice.index = present[kDown] ? kDown : kIn;
    } else if (state.over) {
        choice.index = kIn;
    } else if (state.disabled) {
        if (present[kDisabled]) {
            choice.index = kDisabled;
        } else {
            choice.index = kIn;
            choice.disabledLook = true;
        }
    } else {
        choice.index = present[kOut] ? kOut : kIn;
    }
    // The branches fall back to kIn without testing it, so this check catches a missing in bitmap.
    // With only a down bitmap present, an unpressed button gets index -1 and no disabled look.
    if (!present[static_cast<size_t>(choice.index)]) return BitmapChoice{};
    return choice;
}

int ChooseIcon(const PaintState& state, bool hasSecondIcon) {
    if (state.pressed || state.over) return 0;
    return hasSecondIcon ? 1 : 0;
}

int BackgroundColourIndex(const PaintState& state) {
    if (state.over || state.pressed) return 0;
    if (state.focused) return 4;
    return 2;
}

int TextColourIndex(const PaintState& state) {
    if (state.over || state.pressed) return 1;
    if (state.focused) return 5;
    return 3;
}

void StateColours::Reset(const SystemColours& sys) {
    // Even slots are backgrounds and odd slots are texts, matching the 0, 2, 4 and 1, 3, 5 of the
    // index functions.
    for (size_t i = 0; i < colours_.size(); ++i) colours_[i] = (i % 2 == 0) ? sys.btnFace : sys.btnText;
}

int StateColours::Set(unsigned index, Colorref colour) {
    if (index > 5) return 3;
    colours_[index] = colour;
    return 0;
}

Placement PlaceImage(const PlacementInput& in) {
    Placement p;
    const int clientW = in.client.Width();
    const int clientH = in.client.Height();
    if (in.hasText) {
        p.imageX = in.client.left + in.marginX;
    } else {
        // An image wider than the client gets a negative offset and overhangs both sides: (10 -
        // 20) / 2 = -5.
        p.imageX = in.client.left + (clientW - in.imageWidth) / 2;
    }
    p.imageY = in.client.top + (clientH - in.imageHeight) / 2;
    p.textRect = in.client;
    // With left 0, margin 3 and a 16 pixel image, the caption starts at 3 + 16 + 3 = 22. The next
    // line keeps a narrow client from producing an inverted rectangle.
    if (in.imageWidth > 0 && in.hasText) p.textRect.left = p.imageX + in.imageWidth + in.marginX;
    if (p.textRect.left > p.textRect.right) p.textRect.left = p.textRect.right;
    // This runs after textRect is set, so the press shift moves the image and not the caption.
    if (in.pressed && !in.hasDownBitmap) {
        p.imageX += in.pressedOffsetX;
        p.imageY += in.pressedOffsetY;
    }
    return p;
}

HoverTracker::Action HoverTracker::OnMouseMove(bool leftButtonDown, bool cursorOverThisButton) {
    Action action;
    // A button that is already lit passes this test, so dragging off it with the button held still
    // clears the flag below.
    if (leftButtonDown && !over_) return action;
    if (cursorOverThisButton) {
        if (over_) return action;
        over_ = true;
        action.repaint = true;
        action.trackLeave = true;
    } else {
        over_ = false;
        action.repaint = true;
    }
    return action;
}

bool HoverTracker::Clear() {
    const bool was = over_;
    over_ = false;
    return was;
}

Colorref GreyPixel(Colorref c) {
    // Pure red gives 0.299 * 255 = 76.245, so 76 in each channel.
    const int grey = static_cast<int>(0.299 * ColorRed(c) + 0.587 * ColorGreen(c) + 0.114 * ColorBlue(c));
    return MakeColorref(grey, grey, grey);
}

Colorref DarkPixel(Colorref c) {
    auto dark = [](int v) { return static_cast<int>(v - 0.25 * v); };
    return MakeColorref(dark(ColorRed(c)), dark(ColorGreen(c)), dark(ColorBlue(c)));
}

PixelBuffer DeriveCopy(const PixelBuffer& source, CopyKind kind, Colorref exclude) {
    PixelBuffer copy = source;
    for (Colorref& px : copy.pixels) {
        // Key pixels keep their exact value so that a later MakeMask with the same key still finds
        // them.
        if (px == exclude) continue;
        px = kind == CopyKind::kGrey ? GreyPixel(px) : DarkPixel(px);
    }
    return copy;
}

std::vector<bool> MakeMask(PixelBuffer& image, Colorref key) {
    std::vector<bool> mask(image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        if (image.pixels[i] == key) {
            mask[i] = true;
            image.pixels[i] = 0;
        }
    }
    return mask;
}

PixelBuffer DisabledLook(const PixelBuffer& image, const std::vector<bool>& mask, Colorref highlight, Colorref shadow) {
    const Colorref white = MakeColorref(255, 255, 255);
    PixelBuffer out(image.width, image.height, 0);
    out.alpha.assign(out.pixels.size(), 0);
    auto ink = [&](int x, int y) {
        const size_t i = static_cast<size_t>(y) * image.width + x;
        const bool masked = i < mask.size() && mask[i];
        // Masked pixels were blackened by MakeMask, so without the mask test they would count as
        // ink.
        return !masked && image.pixels[i] != white && image.AlphaAt(x, y) != 0;
    };
    // The highlight pass must finish before the shadow pass, so shadow wins where they overlap:
    // with ink at (0,0) and (1,1), pixel (1,1) ends as shadow. Ink in the last row or column casts
    // no highlight, as it would fall outside the buffer.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (x + 1 < image.width && y + 1 < image.height && ink(x, y)) {
                out.At(x + 1, y + 1) = highlight;
                out.alpha[static_cast<size_t>(y + 1) * out.width + x + 1] = 255;
            }
        }
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (ink(x, y)) {
                out.At(x, y) = shadow;
                out.alpha[static_cast<size_t>(y) * out.width + x] = 255;
            }
    return out;
}

}  // namespace image_button
