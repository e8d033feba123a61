#include "Qel_core_outname.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "dl_test_support.h"

namespace {

FileDownloadParams Mode1(const std::string& folder, int divide = 0) {
    FileDownloadParams p;
    std::memset(&p, 0, sizeof p);
    int32_t one = 1;
    std::memcpy(&p.OutputMode, &one, sizeof one);
    std::snprintf(p.Dest.Mode1.OutputFolder, sizeof p.Dest.Mode1.OutputFolder, "%s", folder.c_str());
    int32_t d = divide;
    std::memcpy(&p.Exit.DivideFileMethod, &d, sizeof d);
    return p;
}

SourceRecord Source(const std::string& url, int type) {
    SourceRecord s;
    std::memset(&s, 0, sizeof s);
    SetRecordText(s, url);
    std::memcpy(&s.StreamType, &type, sizeof type);
    return s;
}

DownloadFileInfo Info(int type, int icy, const char* station) {
    DownloadFileInfo i;
    std::memset(&i, 0, sizeof i);
    std::memcpy(&i.StreamType, &type, sizeof type);
    std::memcpy(&i.IcyStream, &icy, sizeof icy);
    std::snprintf(reinterpret_cast<char*>(i.ReaderInfo) + 4, 260, "%s", station);
    return i;
}

TEST(OutputNames, BuildsPathsByModeTypeAndStation) {
    TempDir dir;
    struct Case {
        const char* url;
        int type, icy, divide;
        const char* station;
        const char* ext;
        const char* expect;  // below the folder
    } cases[] = {
        {"http://h/a/song.mp3?x=1", 18, 0, 0, "", "mp3", "/song.mp3"},
        {"http://h/a/file.bin", 1, 0, 0, "", "", "/file.bin"},
        {"http://h/a/README", 1, 0, 0, "", "", "/README"},  // no extension, no trailing dot
        {"http://h/live", 3, 1, 6, "Radio X", "mp3", "/Radio X/incomplete/live.mp3"},
        {"http://h/live", 3, 1, 0, "../../etc", "mp3", "/etc/live.mp3"},  // the station stays inside
        {"http://h/live", 3, 1, 0, "a/b\\c:d", "mp3", "/abcd/live.mp3"},
        {"http://h/a/x.php", 1, 0, 1, "", "", "/x.php"},  // only station types use "incomplete"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string out;
        ASSERT_EQ(BuildDownloadOutputPath(Mode1(dir.path, c.divide), Source(c.url, c.type), Info(c.type, c.icy, c.station), c.ext, out), 0);
        EXPECT_EQ(out, dir.path + c.expect);
    }
    EXPECT_TRUE(Exists(dir.path + "/Radio X/incomplete"));
}

TEST(OutputNames, GivenNameIsCleanedAndCannotLeaveTheFolder) {
    TempDir dir;
    FileDownloadParams p = Mode1(dir.path);
    int16_t one = 1;
    std::memcpy(&p.NameGiven, &one, sizeof one);
    std::snprintf(p.FileName, sizeof p.FileName, "%s", "../../evil.name.txt");
    std::string out;
    ASSERT_EQ(BuildDownloadOutputPath(p, Source("http://h/f.mp3", 18), Info(18, 0, ""), "", out), 0);
    EXPECT_EQ(out, dir.path + "/evilname.txt");
    // A source without any folder part has no name to take.
    EXPECT_EQ(BuildDownloadOutputPath(Mode1(dir.path), Source("plain", 1), Info(1, 0, ""), "", out), QEL_FAILED);
}

TEST(OutputNames, OneExtensionRuleByStreamType) {
    FileDownloadParams p1;
    std::memset(&p1, 0, sizeof p1);
    int32_t one = 1;
    std::memcpy(&p1.OutputMode, &one, sizeof one);
    EXPECT_EQ(DownloadOutputExtension(p1, 3), "mp3");
    EXPECT_EQ(DownloadOutputExtension(p1, 9), "aac");
    EXPECT_EQ(DownloadOutputExtension(p1, 10), "ogg");
    EXPECT_EQ(DownloadOutputExtension(p1, 8), "asf");
    EXPECT_EQ(DownloadOutputExtension(p1, 18), "mp3");
    EXPECT_EQ(DownloadOutputExtension(p1, 1), "");
    FileDownloadParams p0;
    std::memset(&p0, 0, sizeof p0);
    std::snprintf(p0.Dest.DestPath, sizeof p0.Dest.DestPath, "%s", "/out/name.wav");
    EXPECT_EQ(DownloadOutputExtension(p0, 1), "wav");
    EXPECT_EQ(DownloadOutputExtension(p0, 3), "mp3");  // an ICY stream follows its codec
}

TEST(Archive, SmallDeletedLargeKeptUnderFirstFreeNumber) {
    TempDir dir;
    const std::string small = dir.path + "/small.mp3";
    WriteFile(small, 500);
    EXPECT_EQ(ArchiveExistingPath(small), 0);
    EXPECT_FALSE(Exists(small));

    const std::string big = dir.path + "/name.ext";
    WriteFile(big, 2 * 1024 * 1024, 'a');
    WriteFile(dir.path + "/name_arch001.ext", 10, 'z');
    EXPECT_EQ(ArchiveExistingPath(big), 0);
    EXPECT_FALSE(Exists(big));
    EXPECT_EQ(ReadFileText(dir.path + "/name_arch001.ext"), std::string(10, 'z'));  // never replaced
    EXPECT_EQ(ReadFileText(dir.path + "/name_arch002.ext").size(), 2u * 1024 * 1024);

    const std::string noext = dir.path + "/README";
    WriteFile(noext, 2000);
    EXPECT_EQ(ArchiveExistingPath(noext), 0);
    EXPECT_TRUE(Exists(dir.path + "/README_arch001"));  // no trailing dot
    EXPECT_EQ(ArchiveExistingPath(dir.path + "/missing"), 0);
    EXPECT_EQ(ArchiveExistingFile(nullptr), QEL_NULL_POINTER);
}

// Stem, suffix and extension fit in 255 bytes together: the stem is cut, never inside a
// character; names that fit are left alone.
TEST(OutputNames, LongStemsAreCutToFitTheirSuffixAndExtension) {
    std::string euros;
    while (euros.size() < 300) euros += "\xE2\x82\xAC";
    struct Case {
        std::string stem, suffix, ext;
        size_t stemKept;
    } cases[] = {
        {"short", "_arch001", "mp3", 5},
        {std::string(251, 'a'), "", "mp3", 251},           // exactly 255
        {std::string(252, 'a'), "", "mp3", 251},
        {std::string(254, 'a'), "_partion000", "bin", 240},
        {std::string(253, 'a'), "", "", 253},
        {std::string(253, 'a'), "", "tmp", 251},
        {euros, "_arch001", "mp3", 243 / 3 * 3},             // 81 whole euro signs
        {"a" + euros, "", "mp3", 1 + 250 / 3 * 3},
        {"stem", "", std::string(300, 'e'), 4},              // a huge extension is cut too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem.size());
        const std::string name = FitFileName(c.stem, c.suffix, c.ext);
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.substr(0, c.stemKept + c.suffix.size()), c.stem.substr(0, c.stemKept) + c.suffix);
        if (c.ext.size() < 100) {
            EXPECT_EQ(name, c.stem.substr(0, c.stemKept) + c.suffix + (c.ext.empty() ? "" : "." + c.ext));
        }
    }
}

// An existing output whose name has no room for "_arch001" is archived under a cut name.
TEST(Archive, LongNamesAreArchivedUnderNamesThatFit) {
    TempDir dir;
    const std::string name = std::string(251, 'n') + ".bin";
    WriteFile(dir.path + "/" + name, 4000, 'q');
    EXPECT_EQ(ArchiveExistingPath(dir.path + "/" + name), 0);
    EXPECT_FALSE(Exists(dir.path + "/" + name));
    EXPECT_EQ(ReadFileText(dir.path + "/" + std::string(243, 'n') + "_arch001.bin"), std::string(4000, 'q'));
}

TEST(Archive, PlaylistKeptEvenWhenSmallAndFailureDeletesNothing) {
    TempDir dir;
    const std::string list = dir.path + "/list.m3u";
    WriteFile(list, 20);
    EXPECT_EQ(ArchiveExistingPath(list), 0);
    EXPECT_TRUE(Exists(dir.path + "/list_arch001.m3u"));

    // A folder that cannot be written: the archive fails with 250 and the file stays.
    const std::string ro = dir.path + "/ro";
    ::mkdir(ro.c_str(), 0755);
    WriteFile(ro + "/keep.bin", 4096);
    ::chmod(ro.c_str(), 0555);
    if (::geteuid() != 0) {
        EXPECT_EQ(ArchiveExistingPath(ro + "/keep.bin"), QEL_CREATE_FILE_FAILED);
        EXPECT_TRUE(Exists(ro + "/keep.bin"));
    }
    ::chmod(ro.c_str(), 0755);
}

TEST(Incomplete, LastFolderNameOnlyAndMoveOut) {
    EXPECT_TRUE(LiesInIncompleteFolder("/o/Radio/incomplete/a.mp3"));
    EXPECT_FALSE(LiesInIncompleteFolder("/o/incomplete_songs/a.mp3"));
    EXPECT_FALSE(LiesInIncompleteFolder("/o/incomplete/sub/a.mp3"));
    EXPECT_FALSE(LiesInIncompleteFolder("/o/myincomplete/a.mp3"));
    TempDir dir;
    ::mkdir((dir.path + "/incomplete").c_str(), 0755);
    WriteFile(dir.path + "/incomplete/a.mp3", 3000, 'n');
    WriteFile(dir.path + "/a.mp3", 3000, 'o');
    EXPECT_EQ(ProcessIncompleteFile((dir.path + "/incomplete/a.mp3").c_str()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/a.mp3"), std::string(3000, 'n'));
    EXPECT_EQ(ReadFileText(dir.path + "/a_arch001.mp3"), std::string(3000, 'o'));
}

TEST(Temporaries, ExclusiveCreateNeverTruncates) {
    TempDir dir;
    const std::string tmp = dir.path + "/x.tmp";
    WriteFile(tmp, 100, 'k');
    EXPECT_EQ(CreateFileExclusive(tmp), QEL_CREATE_FILE_FAILED);
    EXPECT_EQ(ReadFileText(tmp), std::string(100, 'k'));
    EXPECT_EQ(RenameNoReplace(dir.path + "/nothing", tmp), QEL_CREATE_FILE_FAILED);
}

TEST(Temporaries, TimeSegmentNamesCarryThreeDigitIndex) {
    TempDir dir;
    FileDownloadParams p = Mode1(dir.path);
    StreamDownloadInfo info{5, 0};
    SourceRecord out;
    SourceRecord src = Source("mms://h/show.wma", 8);
    ASSERT_EQ(GetSubDestTmpName(&info, &src, &p, 7, 95, &out), 0);
    EXPECT_EQ(RecordText(out), dir.path + "/incomplete/show_arch007");
    EXPECT_EQ(JudgeToOutIncompleteFolder(nullptr, &p, 0), 0);
    StreamDownloadInfo three{3, 0};
    EXPECT_EQ(JudgeToOutIncompleteFolder(&three, &p, 0), 0);
}

}  // namespace
