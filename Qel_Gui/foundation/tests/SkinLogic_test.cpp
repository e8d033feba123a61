/*
 * Checks the skin rules that need no window: reading the configuration, placing controls, working
 * out the window shape, and listing skin folders. ReadSkinConfig or SetDefaultSkinLayout fills a
 * SkinConfig, and LayoutSkinControls turns that, together with the face sizes, into one rectangle
 * for each control id. Configurations and images are built in memory from maps and rows of
 * characters. The tests on SkinListTest use a temporary folder on disk, which the fixture removes
 * again.
 */
#include "SkinLogic.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// An INI source over a map of "section/key" -> value.
struct MapIni : SkinIniSource {
    std::map<std::string, std::string> values;
    int GetInt(const std::string& s, const std::string& k, int def) override {
        const auto it = values.find(s + "/" + k);
        // The default is used only when the key is absent. A value that is not a number gives 0,
        // as atoi does.
        return it == values.end() ? def : std::atoi(it->second.c_str());
    }
    std::string GetString(const std::string& s, const std::string& k, const std::string& def) override {
        const auto it = values.find(s + "/" + k);
        return it == values.end() ? def : it->second;
    }
};

TEST(SkinLogicTest, AnEmptyConfigurationGivesTheDefaultsOfEveryKey) {
    MapIni ini;
    SkinConfig c;
    // The map is empty, so each value below is the default that ReadSkinConfig itself asks for.
    // They differ from the built-in layout of SetDefaultSkinLayout: the minimise button is at 350,
    // 4 here and at 354, 8 there.
    ReadSkinConfig(ini, c);
    EXPECT_EQ(c.clipLeft + c.clipTop + c.clipRight + c.clipBottom, 0);
    EXPECT_EQ(c.keyColour, 0xFF00FFu);
    EXPECT_EQ(c.progressBackground, MakeColorref(215, 215, 215));
    EXPECT_EQ(c.progressBar, 0xFFAA7Bu);
    EXPECT_EQ(c.progressText, 0xFFFFFFu);
    EXPECT_EQ(c.loadOut, 0x845D00u);
    EXPECT_EQ(c.startFocus, 0xFFAA7Bu);
    EXPECT_EQ(c.tips, 0u);
    EXPECT_EQ(c.listText, 0xFFFFFFu);
    EXPECT_EQ(c.fontName, "Arial");
    EXPECT_EQ(c.minButton, (PxRect{350, 4, 370, 24}));
    EXPECT_EQ(c.closeButton, (PxRect{394, 4, 414, 24}));
    EXPECT_EQ(c.startButton, (PxRect{320, 122, 376, 144}));
    EXPECT_EQ(c.progressBarRect, (PxRect{20, 96, 380, 110})) << "a missing Static_ProgBar takes its default";
    EXPECT_EQ(c.list, (PxRect{18, 50, 300, 300}));
}

TEST(SkinLogicTest, ValuesAreReadClampedAndRectanglesNeverTurnNegative) {
    MapIni ini;
    ini.values = {{"Progress/R", "300"},       {"Progress/G", "-5"},          {"Progress/B", "7"},
                  {"skin_clip/nRight", "1"},   {"Button_Home/nLeft", "50"},   {"Button_Home/nRight", "10"},
                  {"Button_Home/nTop", "9"},   {"Button_Home/nBottom", "3"},  {"Text_File_Info/Font", "Sans"},
                  {"background/G", "255"}};
    SkinConfig c;
    ReadSkinConfig(ini, c);
    EXPECT_EQ(c.progressBar, MakeColorref(255, 0, 7));
    EXPECT_EQ(c.clipRight, 1);
    // Left and top are kept and the other edges raised to them: right 10 becomes 50 and bottom 3
    // becomes 9. The rectangle is empty but never inside out, so widths and heights can be used
    // without a check.
    EXPECT_EQ(c.homeButton, (PxRect{50, 9, 50, 9}));
    EXPECT_EQ(c.homeButton.Width(), 0);
    EXPECT_EQ(c.fontName, "Sans");
    // Defaults apply to each channel separately: only green is given, so red and blue keep their
    // 255 and 0xFF00FF becomes 0xFFFFFF.
    EXPECT_EQ(c.keyColour, 0xFFFFFFu);
}

TEST(SkinLogicTest, TheBuiltInLayout) {
    SkinConfig c;
    // Two colours are set beforehand to show that SetDefaultSkinLayout leaves them alone. It does
    // not fill a whole SkinConfig, so code that relies on these colours must set them itself.
    c.keyColour = 0x00FF00;
    c.listBackground = 0x123456;
    SetDefaultSkinLayout(c);
    EXPECT_EQ(c.keyColour, 0x00FF00u);
    EXPECT_EQ(c.listBackground, 0x123456u);
    EXPECT_EQ(c.clipRight, 1);
    EXPECT_EQ(c.clipBottom, 2);
    // Black here, whereas a configuration without this key gives white.
    EXPECT_EQ(c.progressText, 0u);
    EXPECT_EQ(c.minButton, (PxRect{354, 8, 374, 28}));
    EXPECT_EQ(c.fileInfoLine, (PxRect{24, 38, 400, 52}));
    EXPECT_EQ(c.progressBarRect, (PxRect{20, 96, 380, 110}));
}

TEST(SkinLogicTest, ButtonsWithAFaceTakeTheirBitmapSize) {
    SkinConfig c;
    SetDefaultSkinLayout(c);
    // Faces not named below stay zeroed, which means no bitmaps, so their controls take the
    // configured rectangles.
    std::array<SkinFaceInfo, kSkinFaceCount> faces{};
    faces[kFaceHome] = {true, true, 80, 20};
    faces[kFaceLoad] = {true, false, 80, 20};    // no out bitmap: its rectangle
    faces[kFaceConvert] = {true, true, 0, 20};   // an empty in bitmap: its rectangle
    faces[kFaceClose] = {true, true, 16, 16};
    const std::vector<SkinPlacement> placed = LayoutSkinControls(c, faces);
    // Looks placements up by id, so the order in which they are returned is free. A missing id is
    // reported as a failure, and the empty rectangle lets the remaining checks go on.
    auto find = [&](int id) {
        for (const SkinPlacement& p : placed)
            if (p.id == id) return p.rect;
        ADD_FAILURE() << id;
        return PxRect{};
    };
    // The configured left and top stay, and the bitmap gives the size: 18 + 80 = 98 and 122 + 20 =
    // 142. The close button likewise goes from 394, 8 to 410, 24.
    EXPECT_EQ(find(kIdHome), (PxRect{18, 122, 98, 142}));
    EXPECT_EQ(find(kIdLoad), c.loadButton);
    EXPECT_EQ(find(kIdStart), c.startButton);
    EXPECT_EQ(find(kIdClose), (PxRect{394, 8, 410, 24}));
    EXPECT_EQ(find(kIdProgress), c.progressBarRect);
    EXPECT_EQ(find(kIdList), c.list);
    // Catches a control that is placed twice or added without a check here, which the searches by
    // id would not notice.
    EXPECT_EQ(placed.size(), 11u);
}

// Each 'm' becomes a pixel of the key colour, any other character a grey one. The first row sets
// the width, so there must be at least one row and all rows must be as long as the first.
PixelBuffer FromRows(const std::vector<std::string>& rows) {
    PixelBuffer image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.At(x, y) = rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == 'm' ? kSkinKeyColour : 0x404040;
    return image;
}

TEST(SkinLogicTest, RegionRunsSkipTheKeyColourAndApplyTheInsets) {
    // Runs are one row high, with right and bottom exclusive. Row 1 has pixels 1 to 2 and pixel 4
    // visible, giving {1, 1, 3, 2} and {4, 1, 5, 2}. With two rows off the top and one off the
    // bottom only row 2 is left, which is all key colour, so there are no runs.
    const PixelBuffer image = FromRows({"mmmmmm", "m##m#m", "mmmmmm", "######"});
    EXPECT_EQ(SkinRegionRuns(image, kSkinKeyColour, 0, 0, 0, 0),
              (std::vector<PxRect>{{1, 1, 3, 2}, {4, 1, 5, 2}, {0, 3, 6, 4}}));
    // Inset 1 on the right: each run loses its last pixel, a one-pixel run disappears.
    EXPECT_EQ(SkinRegionRuns(image, kSkinKeyColour, 0, 0, 1, 0), (std::vector<PxRect>{{1, 1, 2, 2}, {0, 3, 5, 4}}));
    // Top and bottom insets leave rows out.
    EXPECT_EQ(SkinRegionRuns(image, kSkinKeyColour, 0, 2, 0, 1), (std::vector<PxRect>{}));
    EXPECT_TRUE(HasVisiblePixels(image, kSkinKeyColour));
    EXPECT_FALSE(HasVisiblePixels(FromRows({"mmm", "mmm"}), kSkinKeyColour));
    // The limit itself is allowed, one pixel more is not, and neither is an empty side.
    EXPECT_TRUE(IsAcceptableSkinBitmapSize(4096, 4096));
    EXPECT_FALSE(IsAcceptableSkinBitmapSize(4097, 10));
    EXPECT_FALSE(IsAcceptableSkinBitmapSize(0, 10));
}

class SkinListTest : public ::testing::Test {
protected:
    // Removes leftovers under the same name first, so the tests start from an empty folder.
    SkinListTest() {
        root = fs::temp_directory_path() / ("skinlist-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~SkinListTest() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(SkinListTest, AnEmptyFolderGivesAnEmptyListAndFoldersComeSorted) {
    CSkinList list(root.string());
    // The list is filled by Scan, not by the constructor, so folders added later, as below, need
    // another Scan to appear.
    list.Scan();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
    // Created out of order, so the sorted result does not simply repeat the order of creation. The
    // text file beside them must not be counted.
    for (const char* name : {"skin2", "Blue", "skin1", "zeta"}) fs::create_directory(root / name);
    std::ofstream(root / "readme.txt") << "not a skin";
    list.Scan();
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetAt(0)->name, "Blue");
    EXPECT_EQ(list.GetAt(1)->name, "skin1");
    EXPECT_EQ(list.GetAt(1)->path, (root / "skin1").string());
    EXPECT_EQ(list.GetAt(3)->name, "zeta");
    // An index outside the list gives a null pointer at either end, so callers can test the
    // pointer instead of the range.
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetAt(4), nullptr);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    // A folder that does not exist counts as one without skins and is no error.
    CSkinList missing((root / "none").string());
    missing.Scan();
    EXPECT_EQ(missing.GetCount(), 0);
    CSkinList named("Default");
    named.Scan();
    EXPECT_EQ(named.GetCount(), 0);
}

TEST_F(SkinListTest, PerUserSkinsFollowTheProgramFoldersAndNeverShadowThem) {
    const fs::path program = root / "program", user = root / "user";
    for (const char* name : {"skin2", "skin1"}) fs::create_directories(program / name);
    // "skin1" of the user is not listed beside the program's; an installer's hidden work folder
    // is no skin.
    for (const char* name : {"Mine", "skin1", ".install-x1"}) fs::create_directories(user / name);
    CSkinList list(program.string(), user.string());
    list.Scan();
    std::vector<std::string> paths;
    for (int i = 0; i < list.GetCount(); ++i) paths.push_back(list.GetAt(i)->path);
    // Each folder is sorted by itself and the user's skins come last: "Mine" follows "skin2"
    // although it would sort before it in one common list. The user's "skin1" is dropped because
    // the program already has that name.
    EXPECT_EQ(paths, (std::vector<std::string>{(program / "skin1").string(), (program / "skin2").string(),
                                               (user / "Mine").string()}));
    // Having no folder for the user's skins is normal and leaves the program's two.
    CSkinList withoutUser(program.string(), (root / "none").string());
    withoutUser.Scan();
    EXPECT_EQ(withoutUser.GetCount(), 2);
}

TEST(UserSkinsFolder, FollowsXdgDataHomeElseTheHomeFolder) {
    // The slash at the end must not be doubled in the result.
    corvasso::testing::ScopedEnv data("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(UserSkinsFolder(), "/srv/data/Veltrane/Corvasso/skins");
    corvasso::testing::ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // not absolute: not used
    // With the relative data folder ignored, the path is built from HOME and the usual
    // .local/share below it.
    corvasso::testing::ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(UserSkinsFolder(), "/home/u/.local/share/Veltrane/Corvasso/skins");
}

TEST_F(SkinListTest, FaceFileNamesAndReadableFiles) {
    // The name is built from the face and its state; state 0 is the "in" image and state 3 the
    // disabled one.
    EXPECT_EQ(SkinFaceFileName(kFaceConvert, 0), "Btn_convert_in.bmp");
    EXPECT_EQ(SkinFaceFileName(kFaceInfo, 3), "Btn_info_disable.bmp");
    EXPECT_FALSE(CanReadFile((root / "missing.ini").string()));
    // On Linux a folder can be opened for reading like a file, so a successful open alone would
    // not be enough to tell them apart.
    EXPECT_FALSE(CanReadFile(root.string())) << "a folder is no configuration file";
    std::ofstream(root / "skin_config.ini") << "[x]\n";
    // Takes away write access after the file is written, so a check that asked for more than
    // reading would fail for an ordinary user.
    fs::permissions(root / "skin_config.ini", fs::perms::owner_read);
    EXPECT_TRUE(CanReadFile((root / "skin_config.ini").string())) << "read access is enough";
}

}  // namespace
