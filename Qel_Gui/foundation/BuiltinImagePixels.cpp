#include "BuiltinResources.h"

PixelBuffer BuiltinImagePixels(int id, bool keyToAlpha) {
    const BuiltinImage* image = FindBuiltinImage(id);
    if (image == nullptr) return {};
    PixelBuffer out(image->width, image->height);
    out.pixels.assign(image->pixels, image->pixels + static_cast<size_t>(image->width) * image->height);
    if (keyToAlpha) {
        out.alpha.resize(out.pixels.size());
        for (size_t i = 0; i < out.pixels.size(); ++i) out.alpha[i] = out.pixels[i] == 0xFF00FFu ? 0 : 255;
    }
    return out;
}
