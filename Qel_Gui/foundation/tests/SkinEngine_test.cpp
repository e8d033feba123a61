/*
 * Runs CSkin through whole loads, from skin1, from folders made by the tests and from the built-in
 * skin, and checks the resulting images, configuration, window shape and control positions. Each
 * fixture test works in its own temporary folder, which CSkin sees as the skins folder through
 * TestSettings. The settings and messages belong to the fixture and are passed to each skin, so
 * they outlive it. Constructing a CSkin already sets up the built-in skin; LoadSkin then replaces
 * it. The last test checks the adapters that connect the skin to the program's settings, INI
 * reader and message boxes.
 */
#include "SkinEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "GuiSettings.h"
#include "ImageButton.h"
#include "SkinAdapters.h"
#include "WxTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct TestSettings : SkinSettingsView {
    std::string skins;
    std::string SkinsFolder() override { return skins; }
    std::string ConfigFileName() override { return "skin_config.ini"; }
    int XPosition() override { return 30; }
    int YPosition() override { return 40; }
    std::unique_ptr<SkinIniSource> OpenIni(const std::string& path) override {
        ++opened;
        return std::make_unique<IniReaderSkinSource>(path);
    }
    // Counts the configurations opened, which tells a layout read from a file from one that was
    // built in.
    int opened = 0;
};

// Keeps the messages instead of showing them, so a test can require that a load had nothing to
// report.
struct TestMessages : SkinMessageSink {
    void ShowAppMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

class SkinEngineTest : public ::testing::Test {
protected:
    // The folder carries the test's name, so tests do not meet in it. It is the same in every run,
    // which is why leftovers are removed first.
    SkinEngineTest() {
        root = fs::temp_directory_path() / ("corvasso-skins-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root);
        settings.skins = root.string();
    }
    ~SkinEngineTest() override { fs::remove_all(root); }
    // Copies skin1's main image and, if wanted, its configuration, but no faces. copy_file throws
    // when the target exists, so a test can use each name only once.
    fs::path MakeSkin(const std::string& name, bool withConfig) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        fs::copy_file(fs::path(CORVASSO_SKIN1_DIR) / "main_skin.bmp", folder / "main_skin.bmp");
        if (withConfig) fs::copy_file(fs::path(CORVASSO_SKIN1_DIR) / "skin_config.ini", folder / "skin_config.ini");
        return folder;
    }
    // Writes an image of a single colour. The folder must exist already, or saving fails.
    static void WriteBmp(const fs::path& path, int width, int height, Colorref fill) {
        wxImage image(width, height);
        image.SetRGB(wxRect(0, 0, width, height), static_cast<unsigned char>(ColorRed(fill)),
                     static_cast<unsigned char>(ColorGreen(fill)), static_cast<unsigned char>(ColorBlue(fill)));
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_BMP));
    }
    fs::path root;
    TestSettings settings;
    TestMessages messages;
};

TEST_F(SkinEngineTest, Skin1HasEveryFaceAndItsConfiguration) {
    CSkin skin(settings, messages);
    skin.LoadSkin(CORVASSO_SKIN1_DIR);
    EXPECT_EQ(skin.GetWidth(), 422);
    EXPECT_EQ(skin.GetHeight(), 162);
    // A face has four state images, and skin1 must supply all of them for each face.
    for (int face = 0; face < kSkinFaceCount; ++face)
        for (int state = 0; state < 4; ++state) EXPECT_TRUE(skin.GetFace(face, state).IsOk()) << face << state;
    EXPECT_EQ(skin.GetConfig().tips, MakeColorref(190, 215, 240));
    EXPECT_EQ(skin.GetConfig().progressBar, MakeColorref(0, 90, 190));
    EXPECT_EQ(skin.GetFaceInfo(kFaceHome).inWidth, 96);
    const wxBitmap painted = Render(422, 162, [&](wxDC& dc) { skin.Paint(dc); });
    // Paint leaves the key colour in the corners; cutting them off is the work of the window
    // region, not of painting.
    EXPECT_EQ(Probe(painted, 0, 0), kSkinKeyColour);
    EXPECT_EQ(Probe(painted, 200, 60), Probe(skin.GetMainBitmap(), 200, 60));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SkinEngineTest, AShapedWindowFromSkin1HasItsCornersOutsideTheShape) {
    CSkin skin(settings, messages);
    skin.LoadSkin(CORVASSO_SKIN1_DIR);
    const wxRegion region = skin.BuildWindowRegion();
    EXPECT_EQ(region.Contains(0, 0), wxOutRegion);
    // The image is 422 x 162, so its last pixel is at 421, 161. The middle of the top edge,
    // checked below, does belong to the shape: the corners are cut, not the whole first row.
    EXPECT_EQ(region.Contains(421, 0), wxOutRegion);
    EXPECT_EQ(region.Contains(0, 161), wxOutRegion);
    EXPECT_EQ(region.Contains(421, 161), wxOutRegion);
    EXPECT_EQ(region.Contains(211, 81), wxInRegion);
    EXPECT_EQ(region.Contains(211, 0), wxInRegion);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Corvasso", wxDefaultPosition, wxSize(422, 162),
                              wxFRAME_SHAPED | wxBORDER_NONE);  // wx owns its windows
    frame->Show();
    EXPECT_TRUE(skin.ApplyWindowRegion(frame));
    auto* start = new CImageButton(frame, kIdStart, "Start");
    auto* progress = new wxWindow(frame, kIdProgress);
    // Children are found by their id, so a plain wxWindow can stand for the progress bar. Its
    // rectangle is configured by edges, 20, 96 to 380, 110, which makes 360 x 14 pixels.
    skin.LayoutControls(frame);
    EXPECT_EQ(frame->GetSize(), wxSize(422, 162));
    EXPECT_EQ(start->GetRect(), wxRect(320, 126, 56, 22)) << "a face's button takes its bitmap size";
    EXPECT_EQ(progress->GetRect(), wxRect(20, 96, 360, 14));
    frame->Destroy();
}

TEST_F(SkinEngineTest, AFolderWithOnlyTheMainImageHasNoFacesAndTheBuiltInLayout) {
    const fs::path folder = MakeSkin("plain", false);
    CSkin skin(settings, messages);
    skin.LoadSkin(folder.string());
    for (int face = 0; face < kSkinFaceCount; ++face) EXPECT_FALSE(skin.HasFace(face));
    // These numbers belong to the built-in layout. Reading a configuration without keys would put
    // this button at 350, 4, so the check also shows which of the two paths was taken.
    EXPECT_EQ(skin.GetConfig().minButton, (PxRect{354, 8, 374, 28}));
    EXPECT_EQ(skin.GetConfig().clipBottom, 2);
    EXPECT_EQ(skin.GetConfig().startOut, 0x845D00u);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "x");
    auto* load = new CImageButton(frame, kIdLoad, "Load");
    skin.LayoutControls(frame);
    // The built-in edges 190, 122 to 246, 144 give 56 x 22.
    EXPECT_EQ(load->GetRect(), wxRect(190, 122, 56, 22)) << "a text face takes the rectangle";
    frame->Destroy();
    // The result is 1 although the folder has no face files and the face stays absent, so use
    // HasFace to learn whether there is an image.
    EXPECT_EQ(skin.ReloadStartStopBitmaps(), 1);
    EXPECT_FALSE(skin.HasFace(kFaceConvert));
}

TEST_F(SkinEngineTest, AConfigurationWithoutTheProgressBarKeyPlacesItAtItsDefault) {
    const fs::path folder = MakeSkin("noprog", false);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the skin reads it. R=300 becomes 255 and G=-4 becomes 0; the home button's right edge 10
    // lies left of 50 and is raised to 50, giving width 0.
    std::ofstream(folder / "skin_config.ini") << "[Tips_clr]\r\nR=300\r\nG=-4\r\nB=9\r\n[Button_Home]\r\nnLeft=50\r\nnRight=10\r\n";
    CSkin skin(settings, messages);
    skin.LoadSkin(folder.string());
    EXPECT_EQ(skin.GetConfig().progressBarRect, (PxRect{20, 96, 380, 110}));
    EXPECT_EQ(skin.GetConfig().tips, MakeColorref(255, 0, 9)) << "channels are clamped";
    EXPECT_EQ(skin.GetConfig().homeButton.Width(), 0) << "no negative size";
    // The one open comes from LoadSkin: the skins folder holds no Default folder, so constructing
    // the skin opened nothing.
    EXPECT_EQ(settings.opened, 1);
    const auto perms = fs::status(folder / "skin_config.ini").permissions();
    // Only read rights remain, so for an ordinary user an open that also asked for write access
    // would fail and the tips colour would not come from the file.
    fs::permissions(folder / "skin_config.ini", fs::perms::owner_read | fs::perms::group_read);
    CSkin again(settings, messages);
    again.LoadSkin(folder.string());
    EXPECT_EQ(again.GetConfig().tips, MakeColorref(255, 0, 9)) << "a file that can only be read is read";
    fs::permissions(folder / "skin_config.ini", perms);
}

TEST_F(SkinEngineTest, BadMainImagesFallBackToTheBuiltInSkin) {
    const wxBitmap builtin = LoadBuiltinBitmap(kResMainSkin, false);
    const fs::path keyOnly = root / "keyonly";
    fs::create_directories(keyOnly);
    // An image made up of the key colour alone has no visible pixel and would give a window
    // without a shape, so the built-in image takes its place.
    WriteBmp(keyOnly / "main_skin.bmp", 50, 20, kSkinKeyColour);
    CSkin skin(settings, messages);
    skin.LoadSkin(keyOnly.string());
    EXPECT_EQ(skin.GetWidth(), builtin.GetWidth());
    EXPECT_EQ(Probe(skin.GetMainBitmap(), 200, 60), Probe(builtin, 200, 60));

    const fs::path huge = root / "huge";
    fs::create_directories(huge);
    {
        // A header that claims 5000 x 10 pixels: refused before anything is decoded.
        unsigned char header[54] = {'B', 'M'};
        // The fields of the 40-byte BMP information header after the 14-byte file header: its
        // size, width, height, planes and bits per pixel. Numbers are stored low byte first: 5000
        // is 0x1388, so 0x88 and then 0x13. No pixel data follows.
        header[14] = 40;
        header[18] = 5000 & 0xFF, header[19] = 5000 >> 8;
        header[22] = 10;
        header[26] = 1;
        header[28] = 24;
        std::ofstream(huge / "main_skin.bmp", std::ios::binary).write(reinterpret_cast<char*>(header), sizeof header);
    }
    // One pixel over the limit of 4096. The refusal concerns this bitmap alone: the out image of
    // the same face is small and still loads.
    WriteBmp(huge / "Btn_home_in.bmp", 4097, 2, 0x000000);
    WriteBmp(huge / "Btn_home_out.bmp", 20, 2, 0x000000);
    skin.LoadSkin(huge.string());
    EXPECT_EQ(skin.GetWidth(), builtin.GetWidth());
    EXPECT_FALSE(skin.GetFace(kFaceHome, 0).IsOk()) << "bitmaps above 4096 pixels are refused";
    EXPECT_TRUE(skin.GetFace(kFaceHome, 1).IsOk());

    // A folder that does not exist ends in the built-in skin too, even on an object that has
    // loaded other folders before.
    skin.LoadSkin((root / "missing").string());
    EXPECT_EQ(skin.GetWidth(), builtin.GetWidth());
}

TEST_F(SkinEngineTest, TheBuiltInSkinReadsTheDefaultFolderOnlyWhenItHasAConfiguration) {
    // Construction alone gives a usable skin. The Default folder does not exist yet, so no
    // configuration is opened and no folder is remembered.
    CSkin skin(settings, messages);
    EXPECT_TRUE(skin.GetFolder().empty());
    EXPECT_EQ(skin.GetConfig().clipRight, 1) << "built-in layout";
    EXPECT_EQ(settings.opened, 0);
    const fs::path folder = root / "Default";
    fs::create_directories(folder);
    // The built-in layout has 1 for this inset, so a 0 afterwards can only come from the file.
    std::ofstream(folder / "skin_config.ini") << "[skin_clip]\r\nnRight=0\r\n";
    skin.LoadDefaultSkin();
    EXPECT_EQ(settings.opened, 1);
    EXPECT_EQ(skin.GetConfig().clipRight, 0);
    // Reading the configuration in Default does not make it the skin's folder for face files, so
    // there is nothing to reload, and the result is 1 all the same.
    EXPECT_EQ(skin.ReloadHomeFace(), 1);
    EXPECT_FALSE(skin.HasFace(kFaceHome)) << "no folder, nothing reloaded";
}

TEST_F(SkinEngineTest, SkinFacesAreSharedWithTheButtons) {
    // Held by pointer so that the skin can be destroyed in mid-test while the button lives on.
    auto skin = std::make_unique<CSkin>(settings, messages);
    skin->LoadSkin(CORVASSO_SKIN1_DIR);
    WindowFixture window;
    auto* button = new CImageButton(window.panel, kIdLoad, "");
    ASSERT_EQ(button->SetStateBitmaps({skin->GetFace(kFaceLoad, 0), kSkinKeyColour}, {skin->GetFace(kFaceLoad, 1), kSkinKeyColour},
                                      {skin->GetFace(kFaceLoad, 2), kSkinKeyColour}, {skin->GetFace(kFaceLoad, 3), kSkinKeyColour}),
              0);
    button->SizeToImage();
    // Drawn once while the skin exists, as the reference for the second drawing after it is gone.
    const wxBitmap before = Render(56, 22, [&](wxDC& dc) { button->DrawItem(dc); });
    skin.reset();  // the skin goes; the button keeps its faces
    const wxBitmap after = Render(56, 22, [&](wxDC& dc) { button->DrawItem(dc); });
    EXPECT_EQ(Probe(before, 28, 11), Probe(after, 28, 11));
}

TEST(SkinAdaptersTest, TheProgramsSettingsAndIniReaderFeedTheSkin) {
    // These settings are global and keep the new values after the test, so another test in the
    // same process that depends on them must set its own.
    std::strcpy(g_GuiSettings.SkinsFolder, "/opt/corvasso/skins");
    std::strcpy(g_GuiSettings.SkinConfigFile, "/elsewhere/skin_config.ini");
    g_GuiSettings.XPosition = 12;
    GuiSettingsSkinView view;
    EXPECT_EQ(view.SkinsFolder(), "/opt/corvasso/skins");
    // Only the file name of the configured path is passed on; its folder has no effect, because
    // the name is looked up inside each skin's own folder.
    EXPECT_EQ(view.ConfigFileName(), "skin_config.ini");
    EXPECT_EQ(view.XPosition(), 12);
    const auto ini = view.OpenIni(std::string(CORVASSO_SKIN1_DIR) + "/skin_config.ini");
    EXPECT_EQ(ini->GetInt("Tips_clr", "R", 0), 190);
    EXPECT_EQ(ini->GetString("Text_File_Info", "Font", ""), "Arial");
    EXPECT_EQ(ini->GetInt("Nothing", "here", 7), 7);
    // These are Windows message box flags: 0x24 is the question icon 0x20 plus Yes/No 0x04, and
    // 0x100 makes the second button the default, which here is No.
    EXPECT_EQ(WxMessageSink::StyleOfType(0x24 | 0x100), wxYES_NO | wxICON_QUESTION | wxNO_DEFAULT);
}

}  // namespace
