// The images built into the program: the built-in skin's main image, the icons of the Min,
// Help and Close buttons, the dialog and tray icon, and the check images of the check-all list.
// They are drawn by the skin generator at build time (skingen/) and compiled in.
#pragma once

#include <cstdint>

#include "PaintTypes.h"

enum BuiltinResourceId : int {
    kResDialogIcon = 124,   // 32 x 32, also the tray icon
    kResMainSkin = 125,     // 422 x 162, the built-in skin's main image
    kResHelpIcon = 126,     // 16 x 16
    kResCloseIcon = 127,    // 16 x 16
    kResMinIcon = 136,      // 16 x 16
    kResCheckImages = 149,  // 48 x 16: three 16-pixel images (blank, unchecked, checked)
};

// Pixels are Colorref values; in icons and the check images the key colour 0xFF00FF is
// transparent.
struct BuiltinImage {
    int id;
    int width;
    int height;
    const std::uint32_t* pixels;
};

// Null for an id that is not built in.
const BuiltinImage* FindBuiltinImage(int id);
// The image as a pixel buffer (empty for an unknown id); with `keyToAlpha` the key colour
// becomes transparent alpha.
PixelBuffer BuiltinImagePixels(int id, bool keyToAlpha);
