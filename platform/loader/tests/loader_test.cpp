/*
 * Checks the name mapping as plain text work, then loads two probe libraries from the folder of
 * the test program. Both probes export Probe_Value with different results, and the first alone has
 * Probe_Add, which shows that binding goes by handle. The failure cases check for a null result
 * and, in several of them, for a telling part of the reason text.
 */
#include "loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(LoaderNames, MapsSystemNamesToSharedObjects) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Qxcodec00.dll", "libQxcodec00.so"},
        {"Qxcodec255.DLL", "libQxcodec255.so"},
        {"VtLog", "libVtLog.so"},
        {"C:\\Windows\\Qxfilter03.dll", "libQxfilter03.so"},
        {"../evil/Qxctn01.dll", "libQxctn01.so"},
        {"libQxfilter01.so", "libQxfilter01.so"},
    };
    // The input is printed on a mismatch to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(loader::LibraryFileName(c.in), c.out) << c.in;
}

TEST(LoaderNames, ProgramFolderHoldsTheRunningProgram) {
    std::filesystem::path folder = loader::ProgramFolder();
    // This depends on the test binary being named loader_test.
    EXPECT_TRUE(std::filesystem::exists(folder / "loader_test"));
}

TEST(LoaderLoad, BindsEntryPointsByName) {
    std::string reason;
    void* a = loader::Load("LoaderProbeA.dll", &reason);
    ASSERT_NE(a, nullptr) << reason;
    void* b = loader::Load("LoaderProbeB.dll", &reason);
    ASSERT_NE(b, nullptr) << reason;

    // Both handles are asked for the same name; dlsym starts from the library it is given, so the
    // two addresses differ.
    auto valueA = loader::Bind<int (*)()>(a, "Probe_Value");
    auto valueB = loader::Bind<int (*)()>(b, "Probe_Value");
    ASSERT_NE(valueA, nullptr);
    ASSERT_NE(valueB, nullptr);
    EXPECT_EQ(valueA(), 1);  // each library keeps its own symbols (RTLD_LOCAL)
    EXPECT_EQ(valueB(), 2);

    auto add = loader::Bind<int (*)(int, int)>(a, "Probe_Add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);

    // The missing symbol yields null, and its name must appear in the reason.
    EXPECT_EQ(loader::Bind<int (*)(int, int)>(b, "Probe_Add", &reason), nullptr);
    EXPECT_NE(reason.find("Probe_Add"), std::string::npos);

    EXPECT_TRUE(loader::Unload(a));
    EXPECT_TRUE(loader::Unload(b));
    EXPECT_FALSE(loader::Unload(nullptr));
}

TEST(LoaderLoad, MissingOrBrokenLibraryGivesNullAndReason) {
    std::string reason;
    EXPECT_EQ(loader::Load("NoSuchLibrary.dll", &reason), nullptr);
    EXPECT_NE(reason.find("libNoSuchLibrary.so"), std::string::npos) << reason;

    // A file that is no shared object: refused with the loader's own reason.
    auto dir = std::filesystem::temp_directory_path() / "corvasso_loader_test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "libBroken.so") << "not an ELF file";
    // Emptied so that the text checked below cannot come from the earlier failure.
    reason.clear();
    EXPECT_EQ(loader::LoadFrom(dir.string(), "Broken.dll", &reason), nullptr);
    EXPECT_NE(reason.find("could not be loaded"), std::string::npos) << reason;
    std::filesystem::remove_all(dir);

    EXPECT_EQ(loader::Load("", &reason), nullptr);
    EXPECT_EQ(loader::Symbol(nullptr, "x", &reason), nullptr);
}

TEST(LoaderLoad, NeverSearchesTheSystemPath) {
    // libm is on the system's search path but not in the program folder.
    std::string reason;
    // The name maps to "libm.so", looked up in the program folder alone.
    EXPECT_EQ(loader::Load("m.dll", &reason), nullptr);
}

}  // namespace
