// The skin installer as the main window uses it: Skin_Install from the program folder's
// libVtSkin.so, packages written by Python's zipfile, and the per-user skins folder inside the
// test's own data folder. A kept skin is listed by the skin engine after the program's skins;
// a refused package leaves nothing behind, inside the skins folder or outside it.
#include "SkinLogic.h"
#include "loader.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using corvasso::testing::ScopedEnv;
using corvasso::testing::TempFolder;

namespace {

using SkinInstallFn = int (*)(void* owner, const char* package);

SkinInstallFn Installer() {
    static SkinInstallFn install = [] {
        std::string reason;
        void* module = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "VtSkin.dll", &reason);
        if (module == nullptr) ADD_FAILURE() << reason;
        return loader::Bind<SkinInstallFn>(module, "Skin_Install");
    }();
    return install;
}

// Every path under a folder with its size, as a listing to compare.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const bool link = it->is_symlink(ec);
        out.push_back(it->path().string() + (link ? " link" : it->is_directory(ec) ? "/" : " " + std::to_string(it->file_size(ec))));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class VtSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Installer(), nullptr);
        const std::string command = std::string("python3 '") + VTSKIN_PACKAGE_MAKER + "' '" + packages.Path() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string Package(const std::string& name) const { return packages.File(name); }
    fs::path UserSkins() const { return UserSkinsFolder(); }

    TempFolder packages;
    TempFolder data;
    ScopedEnv dataHome{"XDG_DATA_HOME", data.Path()};
};

TEST_F(VtSkinTest, AGoodPackageIsKeptAndListedAfterTheProgramsSkins) {
    EXPECT_EQ(UserSkins(), fs::path(data.Path()) / "Veltrane/Corvasso/skins");
    ASSERT_NE(Installer()(nullptr, Package("good.sks").c_str()), 0);

    const fs::path mine = UserSkins() / "Mine";
    EXPECT_EQ(TempFolder::Read((mine / "main_skin.bmp").string()), TempFolder::Read(Package("main_skin.bmp")));
    EXPECT_TRUE(fs::is_regular_file(mine / "skin_config.ini"));
    EXPECT_TRUE(fs::is_regular_file(mine / "Btn_load_in.bmp"));
    struct stat st {};
    ASSERT_EQ(::stat((mine / "main_skin.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only the skin is left: no work folder beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(UserSkins())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Mine"});

    CSkinList list(std::string(CORVASSO_PROGRAM_DIR) + "/skins", UserSkinsFolder());
    list.Scan();
    ASSERT_GE(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0)->name, "skin1");
    EXPECT_EQ(list.GetAt(list.GetCount() - 1)->name, "Mine");
    EXPECT_EQ(list.GetAt(list.GetCount() - 1)->path, mine.string());

    // The same package again never replaces the installed skin.
    const std::string before = TempFolder::Read((mine / "skin_config.ini").string());
    const std::vector<std::string> listing = Listing(UserSkins());
    EXPECT_EQ(Installer()(nullptr, Package("good.sks").c_str()), 0);
    EXPECT_EQ(Listing(UserSkins()), listing);
    EXPECT_EQ(TempFolder::Read((mine / "skin_config.ini").string()), before);
}

TEST_F(VtSkinTest, RefusedPackagesLeaveNothingBehind) {
    const char* refused[] = {
        "dotdot.zip",      // a path through ".."
        "parent.zip",      // a file above the skin folder
        "absolute.zip",    // an absolute path
        "symlink.zip",     // a link
        "nomain.zip",      // no main bitmap
        "allkey.zip",      // a main bitmap the loader refuses (all key colour)
        "twofolders.zip",  // more than one skin
        "loose.zip",       // files without a folder
        "skin1.zip",       // the name of one of the program's skins
        "notazip.sks",     // not a zip file
        "missing.sks",     // no file at all
    };
    const std::vector<std::string> around = Listing(packages.Path());
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Installer()(nullptr, Package(name).c_str()), 0);
        EXPECT_EQ(Listing(UserSkins()), std::vector<std::string>{}) << "inside the skins folder";
        EXPECT_EQ(Listing(packages.Path()), around) << "beside the packages";
        EXPECT_FALSE(fs::exists(fs::path(data.Path()) / "Veltrane/Corvasso/x"));
        EXPECT_FALSE(fs::exists(fs::path(data.Path()) / "Veltrane/Corvasso/escaped.bmp"));
    }
    EXPECT_EQ(Installer()(nullptr, nullptr), 0);
    EXPECT_EQ(Installer()(nullptr, ""), 0);
}

}  // namespace
