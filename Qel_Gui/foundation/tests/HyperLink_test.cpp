/*
 * Drives a link control in a real window and checks its label, its hover and visited looks, which
 * addresses a click opens, and where its edges stay when the text shrinks. The links come from a
 * subclass with a settable cursor position and a list of reported error codes, so hovering needs
 * no real mouse. A click ends in a fake opener that notes the target instead of starting a
 * program, and its result decides whether the link counts as visited.
 */
#include "HyperLink.h"

#include <gtest/gtest.h>

#include "GuiServices.h"
#include "WxTestSupport.h"

namespace {

struct FakeOpener : ShellOpener {
    // The target is recorded even when result is false, so a failed open still leaves an entry in
    // the list.
    bool Open(const std::string& target) override {
        opened.push_back(target);
        return result;
    }
    bool result = true;
    std::vector<std::string> opened;
};

class TestLink : public CLinkStatic {
public:
    using CLinkStatic::CLinkStatic;
    std::vector<int> errors;
    // Starts outside the link and is relative to the link itself: (2, 2) counts as over although
    // the control is created at (100, 50).
    wxPoint cursor{-100, -100};
    Colorref Colour() const { return CurrentColour(); }
    bool UnderlinedNow() const { return CurrentFont().GetUnderlined(); }

protected:
    void ReportError(int code) override { errors.push_back(code); }
    wxPoint CursorPosition() const override { return cursor; }
};

class HyperLinkTest : public ::testing::Test {
protected:
    TestLink* Make(const wxString& label, std::uint32_t style = kStaticLeft) {
        // The panel is the parent and deletes the link with itself, so tests keep plain pointers
        // and never delete them.
        auto* link = new TestLink(window.panel, wxID_ANY, label, wxPoint(100, 50), wxSize(200, 20), style);
        link->SetOpener(&opener);
        return link;
    }
    WindowFixture window;
    FakeOpener opener;
};

TEST_F(HyperLinkTest, AnEmptyTextShowsTheAddress) {
    TestLink* link = Make("");
    link->SetURL("http://example.invalid/home");
    EXPECT_EQ(link->GetLabel(), "http://example.invalid/home");
}

TEST_F(HyperLinkTest, HoverColoursAndUnderlinesUntilTheCursorLeaves) {
    TestLink* link = Make("Visit Corvasso HomePage");
    EXPECT_EQ(link->GetUnderline(), -1);
    EXPECT_FALSE(link->UnderlinedNow());
    wxMouseEvent move(wxEVT_MOTION);
    link->cursor = wxPoint(2, 2);
    link->ProcessWindowEvent(move);
    EXPECT_TRUE(link->IsOver());
    EXPECT_TRUE(link->UnderlinedNow());
    EXPECT_EQ(link->Colour(), hyperlink::kHoverColour);
    link->OnHoverTimer();
    EXPECT_TRUE(link->IsOver()) << "still over the link";
    // No mouse event follows this change, so the leave can be noticed only by the timer polling
    // CursorPosition().
    link->cursor = wxPoint(-5, 40);
    EXPECT_TRUE(RunUntil([&] { return !link->IsOver(); }, 2000)) << "the 100 ms timer ends the hover";
    EXPECT_FALSE(link->UnderlinedNow());
    EXPECT_EQ(link->Colour(), hyperlink::kLinkColour);
}

TEST_F(HyperLinkTest, ClicksOpenOnlyWebAndMailAddresses) {
    TestLink* link = Make("Home");
    link->SetURL("https://example.invalid/");
    link->OnClicked();
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.invalid/"});
    EXPECT_TRUE(link->IsVisited());
    EXPECT_EQ(link->Colour(), hyperlink::kVisitedColour);
    const wxBitmap shot = Render(link->GetSize().x, link->GetSize().y, [&](wxDC& dc) { link->DrawItem(dc); });
    bool visitedInk = false;
    // Where the glyphs fall depends on the font, so the whole picture is searched for one pixel of
    // the exact colour.
    for (int x = 0; x < shot.GetWidth(); ++x)
        for (int y = 0; y < shot.GetHeight(); ++y) visitedInk = visitedInk || Probe(shot, x, y) == hyperlink::kVisitedColour;
    EXPECT_TRUE(visitedInk);

    TestLink* other = Make("Other");
    other->SetURL("ftp://example.invalid/file");
    other->OnClicked();
    // The address is refused before the opener is asked: code 31 is reported and the link stays
    // unvisited.
    EXPECT_EQ(other->errors, std::vector<int>{31});
    EXPECT_FALSE(other->IsVisited());
    EXPECT_EQ(opener.opened.size(), 1u) << "nothing is started for an address of another kind";

    opener.result = false;
    TestLink* failing = Make("Fail");
    failing->SetURL("http://example.invalid/");
    failing->OnClicked();
    EXPECT_EQ(failing->errors, std::vector<int>{2});
    EXPECT_FALSE(failing->IsVisited());
}

TEST_F(HyperLinkTest, ACentredLinkKeepsItsCentreWhenItShrinks) {
    TestLink* link = Make("A rather long text for a link", kStaticCenter);
    const int centre = link->GetRect().x + link->GetRect().width / 2;
    link->SetLabel("Short");
    link->SetURL("http://example.invalid/");
    const wxRect after = link->GetRect();
    // Halving whole pixels can move the centre by one: for a centre of 200 and a width of 41, x =
    // 179 gives 199 and x = 180 gives 200.
    EXPECT_LE(std::abs(after.x + after.width / 2 - centre), 1);
    TestLink* left = Make("A rather long text for a link");
    const int leftEdge = left->GetRect().x;
    left->SetLabel("Short");
    left->SetURL("http://example.invalid/");
    EXPECT_EQ(left->GetRect().x, leftEdge);
}

}  // namespace
