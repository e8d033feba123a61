// Builds the main window's look from skin1 and writes it as skin1_screenshot.png into the
// build folder for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "GradientProgressCtrl.h"
#include "ImageButton.h"
#include "SkinAdapters.h"
#include "SkinEngine.h"
#include "TransparentLabel.h"
#include "WxTestSupport.h"

namespace {

// The skins folder is a path that is not expected to exist, so the look comes from the folder
// given to LoadSkin and not from skins installed on the machine.
struct Settings : SkinSettingsView {
    std::string SkinsFolder() override { return "/nonexistent"; }
    std::string ConfigFileName() override { return "skin_config.ini"; }
    int XPosition() override { return 0; }
    int YPosition() override { return 0; }
    std::unique_ptr<SkinIniSource> OpenIni(const std::string& path) override {
        return std::make_unique<IniReaderSkinSource>(path);
    }
};
// Drops messages, so that nothing waits for a person to close a dialog. A message from the skin
// therefore does not fail these tests; the picture and the colours do.
struct Messages : SkinMessageSink {
    void ShowAppMessage(const std::string&) override {}
};

// A frame painted from the skin that hands its children the skin's pixels.
class SkinFrame : public wxFrame, public BackgroundProvider {
public:
    explicit SkinFrame(CSkin& skin)
        : wxFrame(nullptr, wxID_ANY, "Corvasso", wxDefaultPosition, wxSize(skin.GetWidth(), skin.GetHeight()),
                  wxFRAME_SHAPED | wxBORDER_NONE),
          skin_(skin) {}
    // Cuts the piece under a child out of the skin image and returns false when that gives no
    // usable bitmap.
    bool GetBackgroundBehind(const wxRect& rect, wxBitmap* out) override {
        *out = skin_.GetSubBitmap(rect);
        return out->IsOk();
    }

private:
    // Held by reference, so the skin must outlive every use of GetBackgroundBehind.
    CSkin& skin_;
};

// Builds the window from real controls, lets the skin place them, then draws each one through its
// own DrawItem into a bitmap. The picture thus does not depend on what the desktop shows or on
// paint events arriving.
TEST(Skin1ScreenshotTest, TheMainWindowLooksLikeASmallRecorder) {
    Settings settings;
    Messages messages;
    CSkin skin(settings, messages);
    skin.LoadSkin(CORVASSO_SKIN1_DIR);
    auto* frame = new SkinFrame(skin);  // wx owns its windows
    struct Face {
        int id, face;
    };
    std::vector<CImageButton*> buttons;
    // The order matters further down: buttons[2] is taken to be the start button.
    for (const Face& f : {Face{kIdHome, kFaceHome}, Face{kIdLoad, kFaceLoad}, Face{kIdStart, kFaceConvert},
                          Face{kIdMin, kFaceMin}, Face{kIdHelp, kFaceInfo}, Face{kIdClose, kFaceClose}}) {
        auto* b = new CImageButton(frame, f.id, "");
        // The four images go in by state number, 0 to 3, each paired with the key colour.
        b->SetStateBitmaps({skin.GetFace(f.face, 0), kSkinKeyColour}, {skin.GetFace(f.face, 1), kSkinKeyColour},
                           {skin.GetFace(f.face, 2), kSkinKeyColour}, {skin.GetFace(f.face, 3), kSkinKeyColour});
        b->SetTransparent(false);
        b->SizeToImage();
        buttons.push_back(b);
    }
    // Static, so the pointer given to the labels stays valid after the test function returns.
    static const wxFont italic(wxFontInfo(9).Family(wxFONTFAMILY_SWISS).Italic());
    auto* status = new CTransparentStatic(frame, kIdStatus, "Press 'Load' or drag the ready files to the interface!");
    status->SetTextColor(skin.GetConfig().tips, false);
    status->SetTextFont(&italic);
    auto* info = new CTransparentStatic(frame, kIdFileInfo, "Radio stream  128 kbps  44100 Hz  stereo");
    info->SetTextColor(skin.GetConfig().fileInfo, false);
    info->SetTextFont(&italic);
    auto* progress = new CGradientProgressCtrl(frame, kIdProgress);
    // Position 540 in 500 to 600 is (540 - 500) / 100 = 40 %, which leaves both a filled and an
    // empty part to probe.
    progress->SetRange32(500, 600);
    progress->SetPos(540);
    progress->SetBkColor(skin.GetConfig().progressBackground);
    // The same colour at both ends gives an even fill, so one pixel can be compared with the
    // configured colour exactly.
    progress->SetBarColor(skin.GetConfig().progressBar, skin.GetConfig().progressBar);
    progress->Painter().barTextColour = progress->Painter().backgroundTextColour = skin.GetConfig().progressText;
    progress->Painter().SetTextFormat("%d%%", kProgressTextPercent);
    // Has to come after all children exist and before the drawing below, which takes each position
    // from GetRect.
    skin.LayoutControls(frame);
    frame->Show();
    EXPECT_TRUE(skin.ApplyWindowRegion(frame));

    wxBitmap shot(skin.GetWidth(), skin.GetHeight(), 24);
    {
        // The DC has a block of its own because a bitmap must no longer be selected into a
        // wxMemoryDC when it is saved or probed.
        wxMemoryDC dc(shot);
        skin.Paint(dc);
        // Draws a child into a bitmap of its own size, with its origin at 0, 0 as DrawItem gets it
        // in a window, then copies that to the child's place without a mask.
        auto place = [&](wxWindow* child, const std::function<void(wxDC&)>& draw) {
            const wxRect r = child->GetRect();
            const wxBitmap part = Render(r.width, r.height, draw);
            dc.DrawBitmap(part, r.x, r.y, false);
        };
        for (CImageButton* b : buttons) place(b, [b](wxDC& d) { b->DrawItem(d); });
        place(status, [status](wxDC& d) { status->DrawItem(d); });
        place(info, [info](wxDC& d) { info->DrawItem(d); });
        place(progress, [progress](wxDC& d) { progress->DrawItem(d, true); });
        // Outside the window's shape shows as black, as on a desktop without compositing.
        const wxRegion shape = skin.BuildWindowRegion();
        dc.SetPen(*wxBLACK_PEN);
        for (int y = 0; y < skin.GetHeight(); ++y)
            for (int x = 0; x < skin.GetWidth(); ++x)
                if (shape.Contains(x, y) == wxOutRegion) dc.DrawPoint(x, y);
    }
    const std::string file = std::string(CORVASSO_TEST_OUTPUT_DIR) + "/skin1_screenshot.png";
    ASSERT_TRUE(shot.SaveFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(Probe(shot, 0, 0), 0u) << "the corner is outside the shape";
    // Probed two pixels below the top edge, at mid-width, against state 1 of the face, the one an
    // idle button shows.
    const wxRect start = buttons[2]->GetRect();
    EXPECT_EQ(Probe(shot, start.x + start.width / 2, start.y + 2), Probe(skin.GetFace(kFaceConvert, 1), start.width / 2, 2));
    const wxRect bar = progress->GetRect();
    // At 40 % a bar 360 pixels wide is filled up to about pixel 144, so a probe near the left end
    // hits the fill and one near the right end the background.
    EXPECT_EQ(Probe(shot, bar.x + 2, bar.y + bar.height / 2), skin.GetConfig().progressBar) << "the bar's fill";
    EXPECT_EQ(Probe(shot, bar.GetRight() - 2, bar.y + bar.height / 2), skin.GetConfig().progressBackground);
    frame->Destroy();
}

// The percentage is drawn in one colour over the filled and the empty part of the bar: it must
// read on both (a contrast ratio of at least 4.5 as for body text).
double RelativeLuminance(Colorref c) {
    // Turns an sRGB channel into linear light: 0 to 10 fall on the straight part (10 / 255 is
    // about 0.0392) and 11 upwards on the power curve.
    auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(ColorRed(c)) + 0.7152 * channel(ColorGreen(c)) + 0.0722 * channel(ColorBlue(c));
}
// Sorting the two luminances makes the order of the arguments irrelevant. The 0.05 keeps black
// from dividing by zero; white on black gives 1.05 / 0.05 = 21 and equal colours give 1.
double Contrast(Colorref a, Colorref b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Compares the configured colours themselves, so it needs no window, and a change to skin1's
// configuration that makes the text hard to read fails here.
TEST(Skin1ScreenshotTest, TheProgressTextReadsOnTheBarAndOnItsBackground) {
    Settings settings;
    Messages messages;
    CSkin skin(settings, messages);
    skin.LoadSkin(CORVASSO_SKIN1_DIR);
    const SkinConfig& c = skin.GetConfig();
    EXPECT_GE(Contrast(c.progressText, c.progressBar), 4.5);
    EXPECT_GE(Contrast(c.progressText, c.progressBackground), 4.5);
}

}  // namespace
