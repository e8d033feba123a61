/*
 * Checks the decisions behind a hyperlink label and a transparent label as plain functions,
 * without a window. They cover colour and underline, the resized rectangle, the addresses that may
 * be opened, the error texts and the text drawing flags. State such as hovering or visited is
 * passed in as arguments, so a new case needs only a new row.
 */
#include "HyperLinkLogic.h"

#include <gtest/gtest.h>

namespace {

TEST(HyperLinkLogicTest, ColoursAndUnderlineFollowTheMouseAndTheVisit) {
    struct Case {
        bool over, visited;
        Colorref colour;
    };
    // Hovering wins over visited: both cases with the mouse over the link expect the hover colour.
    for (const Case& c : {Case{false, false, hyperlink::kLinkColour}, Case{false, true, hyperlink::kVisitedColour},
                          Case{true, false, hyperlink::kHoverColour}, Case{true, true, hyperlink::kHoverColour}}) {
        EXPECT_EQ(hyperlink::TextColour(c.over, c.visited, hyperlink::kLinkColour, hyperlink::kVisitedColour, hyperlink::kHoverColour),
                  c.colour);
    }
    struct Underline {
        int mode;
        bool over, underlined;
    };
    // Mode 1 underlines with or without the mouse, 0 in neither case, and -1 only while the mouse
    // is over the link.
    for (const Underline& u : {Underline{1, false, true}, Underline{1, true, true}, Underline{0, true, false},
                               Underline{0, false, false}, Underline{-1, true, true}, Underline{-1, false, false}}) {
        EXPECT_EQ(hyperlink::Underlined(u.mode, u.over), u.underlined) << u.mode << u.over;
    }
}

TEST(HyperLinkLogicTest, ResizingKeepsTheEdgeOrCentreTheStyleNames) {
    const PxRect window{100, 50, 200, 70};  // 100 x 20, centre x 150
    struct Case {
        std::uint32_t style;
        PxRect expected;
    };
    // The text of 56 x 14 with margins of 4 and 2 needs 60 x 16. Centred, it runs from 150 - 30 =
    // 120 to 180; on the right it starts at 200 - 60 = 140. With kStaticCenterImage the 4 spare
    // pixels of height are split, so the top moves from 50 to 52.
    const Case cases[] = {
        {kStaticLeft, {100, 50, 160, 66}},
        {kStaticCenter, {120, 50, 180, 66}},
        {kStaticRight, {140, 50, 200, 66}},
        {kStaticCenterImage, {100, 52, 160, 68}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hyperlink::ResizeToText(window, 56, 14, 4, 2, c.style), c.expected) << c.style;
}

TEST(HyperLinkLogicTest, OnlyWebAndMailAddressesAreOpened) {
    struct Case {
        const char* address;
        bool openable;
    };
    const Case cases[] = {
        {"http://example.invalid/", true}, {"HTTPS://example.invalid", true}, {"mailto:someone@example.invalid", true},
        {"ftp://example.invalid", false},  {"file:///etc/passwd", false},     {"javascript:alert(1)", false},
        {"-x http://a", false},            {"http:", false},                  {"mailto:", false},
        {"", false},                       {"/usr/bin/xterm", false},         {"http:relative", false},
    };
    for (const Case& c : cases) EXPECT_EQ(hyperlink::IsOpenableAddress(c.address), c.openable) << c.address;
}

TEST(HyperLinkLogicTest, ErrorTextsByCode) {
    EXPECT_EQ(hyperlink::ErrorText(31),
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
    EXPECT_EQ(hyperlink::ErrorText(2), "Unable to open hyperlink:\n\nThe specified file was not found.");
    // The blank at the end belongs to the text, and the comparison is exact.
    EXPECT_EQ(hyperlink::ErrorText(26), "Unable to open hyperlink:\n\nA sharing violation occurred. ");
    // A code without a text of its own is named in the message.
    EXPECT_EQ(hyperlink::ErrorText(99), "Unable to open hyperlink:\n\nUnknown Error (99) occurred.");
}

TEST(HyperLinkLogicTest, TransparentLabelFlagsFromTheStaticStyle) {
    struct Case {
        std::uint32_t style, flags;
    };
    // Word break is the default beside the alignment. kStaticCenterImage replaces it with vertical
    // centring on a single line, and the ellipsis styles replace it with kTextWordEllipsis, to
    // which the end and path styles add their own flag.
    const Case cases[] = {
        {kStaticLeft, kTextLeft | kTextWordBreak},
        {kStaticCenter, kTextCenter | kTextWordBreak},
        {kStaticRight | kStaticCenterImage, kTextRight | kTextVCenter | kTextSingleLine},
        {kStaticNoPrefix, kTextNoPrefix | kTextWordBreak},
        {kStaticEndEllipsis, kTextWordEllipsis | kTextEndEllipsis},
        {kStaticPathEllipsis, kTextWordEllipsis | kTextPathEllipsis},
        {kStaticWordEllipsis, kTextWordEllipsis},
        {0x0004, 0u},  // a style bit of 0xC20C turns the word break off
    };
    for (const Case& c : cases) EXPECT_EQ(TransparentTextFlags(c.style), c.flags) << std::hex << c.style;
}

}  // namespace
