/*
 * Holds the link and label rules as plain functions of their arguments, with no window and no
 * stored state. The link control asks them for its colour, underline, new rectangle, whether an
 * address may be opened and what to say when opening fails. Style bits go in and drawing flags or
 * rectangles come out, so the rules can be run without a display.
 */
#include "HyperLinkLogic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

std::uint32_t TransparentTextFlags(std::uint32_t style) {
    std::uint32_t flags = style & 0x3;
    if (style & kStaticCenterImage) flags |= kTextVCenter | kTextSingleLine;
    if (style & kStaticNoPrefix) flags |= kTextNoPrefix;
    const std::uint32_t ellipsis = style & kStaticEllipsisMask;
    // Each ellipsis kind gets the word-ellipsis flag; end and path add their own. The kinds are
    // compared as whole values because the word style contains both other bits. Style 0x4001 gives
    // 0x48001: centred, word and end ellipsis.
    if (ellipsis != 0) {
        flags |= kTextWordEllipsis;
        if (ellipsis == kStaticEndEllipsis) flags |= kTextEndEllipsis;
        if (ellipsis == kStaticPathEllipsis) flags |= kTextPathEllipsis;
    }
    // Wrapping is added only when the ellipsis bits, the centre-image bit and the bits 0x000C are
    // all clear, so style 0 gives plain word wrap.
    if ((style & 0xC20C) == 0) flags |= kTextWordBreak;
    return flags;
}

namespace hyperlink {

Colorref TextColour(bool over, bool visited, Colorref linkColour, Colorref visitedColour, Colorref hoverColour) {
    if (over) return hoverColour;
    if (visited) return visitedColour;
    return linkColour;
}

// A mode other than 1 and -1 counts as never.
bool Underlined(int mode, bool over) { return mode == 1 || (mode == -1 && over); }

// Half the size difference moves the edge, so the centre stays put to within rounding. A 100x20
// window at (10,10) with a 60x16 text, no borders and both centre styles gives dy = -2 and dx =
// -20, so it becomes left 30, top 12, right 90, bottom 28.
PxRect ResizeToText(const PxRect& window, int textWidth, int textHeight, int borderWidth, int borderHeight,
                    std::uint32_t style) {
    const int width = textWidth + borderWidth;
    const int height = textHeight + borderHeight;
    PxRect r = window;
    if (style & kStaticCenterImage) {
        const int dy = (height - window.Height()) / 2;
        r.top = window.top - dy;
    }
    // Set from the moved top, so the height is exact even where the halving above rounded.
    r.bottom = r.top + height;
    switch (style & 0x3) {
        case kStaticCenter: {
            const int dx = (width - window.Width()) / 2;
            r.left = window.left - dx;
            r.right = r.left + width;
            break;
        }
        case kStaticRight:
            r.right = window.right;
            r.left = r.right - width;
            break;
        default: r.right = r.left + width; break;
    }
    return r;
}

bool IsOpenableAddress(const std::string& address) {
    // The scheme is what stands before the first colon, so "example.com:80" has the scheme
    // "example.com" and is refused.
    const size_t colon = address.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = address.substr(0, colon);
    // Taking unsigned char matters: tolower is undefined for negative values, which plain char can
    // give for non-ASCII bytes.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string rest = address.substr(colon + 1);
    if (scheme == "mailto") return !rest.empty();
    if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.compare(0, 2, "//") == 0;
    return false;
}

std::string ErrorText(int code) {
    std::string text;
    switch (code) {
        case 0: text = "The operating system is out\nof memory or resources."; break;
        case 2: text = "The specified file was not found."; break;
        case 3: text = "The specified path was not found."; break;
        case 5: text = "The operating system denied\naccess to the specified file."; break;
        case 8: text = "There was not enough memory to complete the operation."; break;
        case 11: text = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
        case 26: text = "A sharing violation occurred. "; break;
        case 27: text = "The filename association is\nincomplete or invalid."; break;
        case 28: text = "The DDE transaction could not\nbe completed because the request timed out."; break;
        case 29: text = "The DDE transaction failed."; break;
        case 30:
            text = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
            break;
        case 31: text = "There is no application associated\nwith the given filename extension."; break;
        case 32: text = "The specified dynamic-link library was not found."; break;
        // Codes outside the table show their number, for example "Unknown Error (1) occurred."
        default: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "Unknown Error (%d) occurred.", code);
            text = buffer;
        }
    }
    return "Unable to open hyperlink:\n\n" + text;
}

}  // namespace hyperlink
