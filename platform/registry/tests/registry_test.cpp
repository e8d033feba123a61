/*
 * Exercises the settings store through real files: the tests open keys, change values, and then
 * check both what a new key reads back and the bytes or folder contents left on disk. A key writes
 * its pending changes on Flush() or destruction, so inner blocks mark the point where one key must
 * have saved before the next opens. The shared fixture supplies the file paths and a list of
 * report lines, which several tests count. Tests that depend on the once-per-file reporting first
 * call Configure(), even with an unchanged configuration, to start that record afresh.
 */
#include "registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "temp_folder.h"

namespace reg = corvasso::registry;
using corvasso::testing::PrivateSettingsHome;
using corvasso::testing::TempFolder;

namespace {

// Builds raw value data byte by byte. DWORD data is little-endian, so Bytes({0x80, 0x01, 0, 0})
// stands for 0x00000180. The cast lets values above 127, such as 0xFF, be given as plain ints.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The damaged-file cases prepend this line so that parsing gets past the header and fails on the
// body instead. It has to match the first line the parser expects, or those cases would all fail
// for the same reason.
const std::string kHeader = "Corvasso settings store 1\n";

class RegistryTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so files and reports do not carry over from
    // one test to the next.
    PrivateSettingsHome home;
};

}  // namespace

TEST_F(RegistryTest, TheUserFileLivesInTheConfigFolderOfTheEnvironment) {
    reg::ResetConfiguration();
    EXPECT_EQ(reg::UserConfigFolder(), home.Folder().File("home/.config/Veltrane/Corvasso"));
    EXPECT_EQ(reg::DefaultConfig().userFile, home.UserFile());
    {
        // With the relative path rejected, the lookup falls back to $HOME/.config, hence the same
        // expected folder as before.
        corvasso::testing::ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");  // ignored: not absolute
        EXPECT_EQ(reg::UserConfigFolder(), home.Folder().File("home/.config/Veltrane/Corvasso"));
    }
    corvasso::testing::ScopedEnv machine("CORVASSO_MACHINE_SETTINGS", "/srv/machine.reg");
    EXPECT_EQ(reg::DefaultConfig().machineFile, "/srv/machine.reg");
}

TEST_F(RegistryTest, EveryTypeAndSizeSurvivesTheFile) {
    struct Case {
        const char* name;
        reg::ValueType type;
        std::string data;
    };
    // Lengths are passed explicitly because a text built from a bare literal would stop at its
    // first NUL. The terminating NUL is part of the stored data, so "abc" with and without one are
    // different values and must come back different. Type 11 has no enumerator, and the two-byte
    // DWORD must not be padded to four.
    const Case cases[] = {
        {"Dword", reg::kTypeDword, Bytes({0x80, 0x01, 0, 0})},
        {"DwordShort", reg::kTypeDword, Bytes({1, 2})},  // kept as it is, typed
        {"Text", reg::kTypeSz, std::string("/home/\xC3\xA9t\xC3\xA9 \"q\" \\b", 17) + '\0'},
        {"EmptyText", reg::kTypeSz, std::string(1, '\0')},
        {"TextNoNul", reg::kTypeSz, "abc"},
        {"TextInnerNul", reg::kTypeSz, std::string("a\0b\0", 4)},
        {"Lines", reg::kTypeSz, std::string("a\r\n[Evil]\r\nx=1", 15) + '\0'},
        {"Binary", reg::kTypeBinary, Bytes({0, 0xFF, 0x0A, 0x22})},
        {"EmptyBinary", reg::kTypeBinary, ""},
        {"Other", static_cast<reg::ValueType>(11), Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"", reg::kTypeSz, std::string("default", 7) + '\0'},
    };
    {
        // The block destroys this key, which writes the file. The key opened after it therefore
        // reads parsed file contents, not this object's memory.
        reg::Key key(HKEY_CURRENT_USER, "Software\\Test", reg::kRead | reg::kWrite);
        ASSERT_TRUE(key.IsOpen());
        for (const Case& c : cases) ASSERT_EQ(key.SetValue(c.name, c.type, c.data), reg::kSuccess) << c.name;
    }
    reg::Key key(HKEY_CURRENT_USER, "Software\\Test", reg::kRead);
    ASSERT_TRUE(key.IsOpen());
    for (const Case& c : cases) {
        reg::ValueType type = reg::kTypeNone;
        std::string data;
        ASSERT_EQ(key.QueryValue(c.name, &type, &data), reg::kSuccess) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
    // The file is text, one line per value: a line break inside a text cannot make a new line.
    std::string file = TempFolder::Read(home.UserFile());
    // Written raw, the break in the "Lines" value would put [Evil] at the start of a line, where
    // it would read as a key header.
    EXPECT_EQ(file.find("\n[Evil]"), std::string::npos);
    EXPECT_NE(file.find("\"Dword\"=dword:00000180\n"), std::string::npos);
    EXPECT_NE(file.find("\"EmptyBinary\"=hex:\n"), std::string::npos);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    {
        reg::Key key(HKEY_CURRENT_USER, "Software\\Veltrane\\Corvasso\\UI", reg::kRead | reg::kWrite);
        key.SetValue("OutputDirectry0", reg::kTypeSz, std::string("/a", 2) + '\0');
        key.SetValue("XMChannle", reg::kTypeDword, Bytes({78, 0, 0, 0}));
    }
    {
        // The doubled and trailing separators are dropped and case is folded, so this path reaches
        // the key created above instead of adding a second one.
        reg::Key key(HKEY_CURRENT_USER, "software\\\\VELTRANE\\corvasso\\ui\\", reg::kRead | reg::kWrite);
        ASSERT_TRUE(key.IsOpen());
        EXPECT_EQ(key.SetValue("OUTPUTDIRECTRY0", reg::kTypeSz, std::string("/b", 2) + '\0'), reg::kSuccess);
        std::string data;
        // The type pointer may be null when only the data is wanted.
        EXPECT_EQ(key.QueryValue("xmchannle", nullptr, &data), reg::kSuccess);
        EXPECT_EQ(data, Bytes({78, 0, 0, 0}));
    }
    reg::Key key(HKEY_CURRENT_USER, "Software\\Veltrane\\Corvasso\\UI", reg::kRead);
    std::vector<std::string> names = key.ValueNames();
    // Two names, not three: the upper-case write replaced the value in place, keeping its position
    // and its first spelling.
    EXPECT_EQ(names, (std::vector<std::string>{"OutputDirectry0", "XMChannle"}));
    std::string data;
    key.QueryValue("outputdirectry0", nullptr, &data);
    EXPECT_EQ(data, std::string("/b", 2) + '\0');
    std::string file = TempFolder::Read(home.UserFile());
    EXPECT_NE(file.find("[Software\\Veltrane\\Corvasso\\UI]"), std::string::npos);
    EXPECT_EQ(file.find("VELTRANE"), std::string::npos);
}

TEST_F(RegistryTest, DamagedAndShortFilesAreReportedOnceAndReadAsEmpty) {
    // Each entry breaks one rule of the format: a missing, wrong or cut header, a value before any
    // key, an unclosed bracket or quote, three DWORD digits instead of eight, half a hex byte, a
    // trailing comma, an unknown escape, a NUL inside quoted text, and a type number too large for
    // 32 bits.
    const std::string cases[] = {
        "",
        "garbage\n",
        kHeader.substr(0, 10),
        kHeader + "\"Orphan\"=dword:00000001\n",
        kHeader + "[Unclosed\n",
        kHeader + "[Key]\n\"Short\"=dword:123\n",
        kHeader + "[Key]\n\"Hex\"=hex:0\n",
        kHeader + "[Key]\n\"Hex\"=hex:00,\n",
        kHeader + "[Key]\n\"Bad\\q\"=\"x\"\n",
        kHeader + "[Key]\n\"Open=\"x\n",
        kHeader + "[Key]\n\"Nul\"=\"a\\x00b\"\n",
        kHeader + "[Key]\n\"T\"=hex(99999999999):00\n",
    };
    for (const std::string& contents : cases) {
        home.reports.clear();
        // Reports are given once per process and file, and every case uses the same path. Without
        // this call, cases after the first would produce no damage report.
        reg::Configure(reg::CurrentConfig());  // forget earlier reports
        std::filesystem::create_directories(std::filesystem::path(home.UserFile()).parent_path());
        {
            // The unnamed stream is destroyed at the end of the statement, so the contents are on
            // disk before the key opens.
            std::ofstream(home.UserFile(), std::ios::binary | std::ios::trunc) << contents;
        }
        // Although opened for reading, the first key is created and saved at once because the root
        // is writable. That save moves the damaged file aside, so the second open finds a valid
        // file and adds no report.
        reg::Key first(HKEY_CURRENT_USER, "Key", reg::kRead);
        reg::Key second(HKEY_CURRENT_USER, "Key", reg::kRead);
        EXPECT_EQ(first.Result(), reg::kSuccess) << contents;  // created, in place of the damaged file
        EXPECT_TRUE(first.ValueNames().empty()) << contents;
        EXPECT_EQ(home.reports.size(), 2u) << contents;  // damaged, and kept aside
        ASSERT_FALSE(home.reports.empty());
        EXPECT_NE(home.reports[0].find(home.UserFile()), std::string::npos);
        // The damaged file was kept beside the new one, which is valid.
        EXPECT_EQ(TempFolder::Read(home.UserFile() + ".damaged"), contents);
        reg::Hive hive;
        std::string reason;
        EXPECT_TRUE(reg::ParseHive(TempFolder::Read(home.UserFile()), &hive, &reason)) << reason;
    }
}

// A file that cannot be read may hold good settings: it is reported as unreadable (not as
// damaged), nothing is taken from it, and no write replaces it or moves it aside.
TEST_F(RegistryTest, AnUnreadableFileIsReportedAsSuchAndLeftAlone) {
    reg::Configure(reg::CurrentConfig());  // forget earlier reports
    // Root reads any file: a folder in the file's place is one that cannot be read.
    std::filesystem::create_directories(home.UserFile());
    {
        reg::Key read(HKEY_CURRENT_USER, "Software\\Kept", reg::kRead);
        EXPECT_NE(read.Result(), reg::kSuccess);
        reg::Key write(HKEY_CURRENT_USER, "Software\\Kept", reg::kRead | reg::kWrite);
        EXPECT_NE(write.Result(), reg::kSuccess);
        // A key that failed to open must refuse changes too, or a later flush could replace the
        // unreadable file.
        EXPECT_NE(write.SetValue("A", reg::kTypeDword, Bytes({1, 0, 0, 0})), reg::kSuccess);
    }
    // Two failed opens give one report.
    ASSERT_EQ(home.reports.size(), 1u);
    EXPECT_NE(home.reports[0].find("cannot be read"), std::string::npos) << home.reports[0];
    EXPECT_EQ(home.reports[0].find("damaged"), std::string::npos) << home.reports[0];
    EXPECT_NE(home.reports[0].find(home.UserFile()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(home.UserFile()));
    EXPECT_FALSE(std::filesystem::exists(home.UserFile() + ".damaged"));
}

TEST_F(RegistryTest, SavesAreAtomicPrivateAndMergeWithOtherWriters) {
    reg::Key a(HKEY_CURRENT_USER, "Software\\Merge", reg::kRead | reg::kWrite);
    // Both keys are opened before either saves, so b has never seen A. Its flush must apply only
    // its own change to the current file; writing back its view from opening would lose A.
    reg::Key b(HKEY_CURRENT_USER, "Software\\Merge", reg::kRead | reg::kWrite);
    a.SetValue("A", reg::kTypeDword, Bytes({1, 0, 0, 0}));
    b.SetValue("B", reg::kTypeDword, Bytes({2, 0, 0, 0}));
    EXPECT_EQ(a.Flush(), reg::kSuccess);
    EXPECT_EQ(b.Flush(), reg::kSuccess);
    reg::Key c(HKEY_CURRENT_USER, "Software\\Merge", reg::kRead);
    EXPECT_EQ(c.ValueNames(), (std::vector<std::string>{"A", "B"}));

    struct stat st{};
    ASSERT_EQ(::stat(home.UserFile().c_str(), &st), 0);
    // The mask drops the file-type bits and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing but the file itself is left in its folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(home.UserFile()).parent_path())) {
        ++entries;
    }
    // A leftover temporary or a separate lock file would raise this count.
    EXPECT_EQ(entries, 1u);
}

TEST_F(RegistryTest, OpeningFollowsTheWritabilityOfTheRoot) {
    // A writable root: even a read-only open creates the missing key.
    {
        reg::Key key(HKEY_LOCAL_MACHINE, "Software\\New", reg::kRead);
        EXPECT_EQ(key.Result(), reg::kSuccess);
    }
    EXPECT_NE(TempFolder::Read(home.MachineFile()).find("[Software\\New]"), std::string::npos);
    EXPECT_TRUE(reg::IsRootWritable(HKEY_LOCAL_MACHINE));

    // A machine file declared read-only: existing keys read, no writes, no new keys.
    reg::Config config = reg::CurrentConfig();
    config.machineReadOnly = true;
    reg::Configure(config);
    EXPECT_FALSE(reg::IsRootWritable(HKEY_LOCAL_MACHINE));
    // The key exists from the block above, so reading works; the same path with write access is
    // denied, and a missing key is reported as not found instead of being created.
    EXPECT_EQ(reg::Key(HKEY_LOCAL_MACHINE, "Software\\New", reg::kRead).Result(), reg::kSuccess);
    EXPECT_EQ(reg::Key(HKEY_LOCAL_MACHINE, "Software\\New", reg::kRead | reg::kWrite).Result(), reg::kAccessDenied);
    EXPECT_EQ(reg::Key(HKEY_LOCAL_MACHINE, "Software\\Other", reg::kRead).Result(), reg::kFileNotFound);

    // A machine root whose folder cannot exist.
    home.MakeMachineUnwritable();
    EXPECT_FALSE(reg::IsRootWritable(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(reg::Key(HKEY_LOCAL_MACHINE, "Software", reg::kWrite).Result(), reg::kAccessDenied);

    // Keys that are not open refuse everything.
    reg::Key bad(HKEY_NONE, "Software", reg::kRead | reg::kWrite);
    EXPECT_EQ(bad.Result(), reg::kInvalidHandle);
    // A key that never opened answers with its opening error, whereas an open key without write
    // access answers kAccessDenied.
    EXPECT_EQ(bad.SetValue("x", reg::kTypeDword, Bytes({0, 0, 0, 0})), reg::kInvalidHandle);
    reg::Key readOnly(HKEY_CURRENT_USER, "Software", reg::kRead);
    EXPECT_EQ(readOnly.SetValue("x", reg::kTypeDword, Bytes({0, 0, 0, 0})), reg::kAccessDenied);
}

TEST_F(RegistryTest, AFailedSaveIsReportedAndKeepsTheChangesPending) {
    reg::Key key(HKEY_CURRENT_USER, "Software", reg::kRead | reg::kWrite);
    key.SetValue("X", reg::kTypeDword, Bytes({1, 0, 0, 0}));
    // The config folder turns into a plain file behind the key's back.
    std::string dir = std::filesystem::path(home.UserFile()).parent_path();
    // Opening the key already created this folder and its file. A plain file in the folder's place
    // keeps the save from creating the folder again.
    std::filesystem::remove_all(dir);
    { std::ofstream(dir) << "x"; }
    home.reports.clear();
    EXPECT_EQ(key.Flush(), reg::kWriteFault);
    EXPECT_EQ(home.reports.size(), 1u);
    std::filesystem::remove(dir);
    // No value is set again after the failure, so this succeeds with X only if the failed flush
    // kept the change. It also has to recreate the folder, the file and the key.
    EXPECT_EQ(key.Flush(), reg::kSuccess);
    reg::Key again(HKEY_CURRENT_USER, "Software", reg::kRead);
    // Both output pointers are null, so this checks only that X exists in the file.
    EXPECT_EQ(again.QueryValue("X", nullptr, nullptr), reg::kSuccess);
}
