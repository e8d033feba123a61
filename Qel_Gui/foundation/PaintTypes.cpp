/*
 * Overlaps two pixel rectangles, turning every result without area into the all-zero rectangle.
 */
#include "PaintTypes.h"

#include <algorithm>

PxRect IntersectRect(const PxRect& a, const PxRect& b) {
    PxRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.IsEmpty()) return PxRect{};
    return r;
}
