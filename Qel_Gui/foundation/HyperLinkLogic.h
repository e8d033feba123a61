// The window-free part of the hyperlink (CLinkStatic) and the transparent label
// (CTransparentStatic): link colours and underline, the resize rule, the error texts, which
// addresses may be opened, and the text flags of a label's style.
#pragma once

#include <cstdint>
#include <string>

#include "PaintTypes.h"

// Static-control style bits the two labels understand (the values of the classic static styles).
enum StaticStyle : std::uint32_t {
    kStaticLeft = 0x0000,
    kStaticCenter = 0x0001,
    kStaticRight = 0x0002,
    kStaticNoPrefix = 0x0080,
    kStaticNotify = 0x0100,
    kStaticCenterImage = 0x0200,
    kStaticEndEllipsis = 0x4000,
    kStaticPathEllipsis = 0x8000,
    kStaticWordEllipsis = 0xC000,
    kStaticEllipsisMask = 0xC000,
};

// Text-drawing flags (the values of the classic DrawText flags).
enum TextFlags : std::uint32_t {
    kTextLeft = 0x0000,
    kTextCenter = 0x0001,
    kTextRight = 0x0002,
    kTextVCenter = 0x0004,
    kTextWordBreak = 0x0010,
    kTextSingleLine = 0x0020,
    kTextNoPrefix = 0x0800,
    kTextPathEllipsis = 0x4000,
    kTextEndEllipsis = 0x8000,
    kTextWordEllipsis = 0x40000,
};

// The flags a transparent label draws its text with, from its static style.
std::uint32_t TransparentTextFlags(std::uint32_t staticStyle);

namespace hyperlink {

inline constexpr Colorref kLinkColour = 0xEE0000;     // blue
inline constexpr Colorref kVisitedColour = 0x8B1A55;  // purple
inline constexpr Colorref kHoverColour = 0x0000FF;    // red
inline constexpr unsigned kHoverTimerId = 100;
inline constexpr int kHoverTimerMs = 100;

// The text colour: hover while over, else visited once visited, else the link colour.
Colorref TextColour(bool over, bool visited, Colorref linkColour, Colorref visitedColour, Colorref hoverColour);
// Underline modes: 1 always, 0 never, -1 while hovered.
bool Underlined(int mode, bool over);

// The window's new rectangle for a text of the given size: vertically centred with
// kStaticCenterImage, else from the top; horizontally centred with kStaticCenter, keeping the
// right edge with kStaticRight, else keeping the left edge. `borders` is the window size minus
// the client size.
PxRect ResizeToText(const PxRect& window, int textWidth, int textHeight, int borderWidth, int borderHeight,
                    std::uint32_t staticStyle);

// The shell's result codes of an open (above 32 means done).
inline constexpr int kOpenDone = 33;
inline constexpr int kNoAssociation = 31;
inline constexpr int kFileNotFound = 2;

// True for the addresses a link may open: http, https and mailto (scheme compared without case).
bool IsOpenableAddress(const std::string& address);

// "Unable to open hyperlink:\n\n" and the text for the code.
std::string ErrorText(int code);

}  // namespace hyperlink
