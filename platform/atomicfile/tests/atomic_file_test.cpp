/*
 * Exercises the atomic writer against real files in a temporary folder, covering commit,
 * abandonment, modes, symbolic links, failures and the size limit on reading. The target's
 * contents show whether the replacement happened, and the count of folder entries shows whether a
 * temporary was left behind. Two tests change process-wide state, the umask and the file-size
 * limit.
 */
#include "atomic_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

using corvasso::AtomicFile;
using corvasso::WriteFileAtomically;
using corvasso::testing::TempFolder;

namespace {

// -1 stands for a file that stat cannot reach, a value no masked mode can have.
int ModeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Hidden names count too, as directory_iterator skips just "." and "..", so a leftover
// ".list.txt.XXXXXX" would show.
size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

}  // namespace

TEST(AtomicFile, CommitReplacesAndAbortKeepsTheOldFileWithNoTemporaryLeft) {
    TempFolder dir;
    std::string target = dir.Write("list.txt", "old");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("new contents"));
        EXPECT_EQ(TempFolder::Read(target), "old");  // not visible before the commit
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(TempFolder::Read(target), "new contents");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.Write("half"));
    }  // dropped without Commit
    EXPECT_EQ(TempFolder::Read(target), "new contents");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(AtomicFile, ModesExplicitKeptOrFromTheUmask) {
    TempFolder dir;
    ASSERT_TRUE(WriteFileAtomically(dir.File("secret"), "x", mode_t{0600}));
    EXPECT_EQ(ModeOf(dir.File("secret")), 0600);

    std::string shared = dir.Write("shared", "x");
    ::chmod(shared.c_str(), 0644);
    ASSERT_TRUE(WriteFileAtomically(shared, "y"));
    EXPECT_EQ(ModeOf(shared), 0644);

    // A file that does not exist yet takes 0666 & ~027 = 0640.
    mode_t old = ::umask(027);
    ASSERT_TRUE(WriteFileAtomically(dir.File("fresh"), "z"));
    ::umask(old);
    EXPECT_EQ(ModeOf(dir.File("fresh")), 0640);
}

TEST(AtomicFile, ALinkStaysALinkAndItsFileIsReplaced) {
    TempFolder dir;
    std::string real = dir.Write("real.ini", "old");
    std::string link = dir.File("link.ini");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomically(link, "new"));
    // lstat looks at the link itself, where stat would follow it to the file.
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(TempFolder::Read(real), "new");
}

TEST(AtomicFile, FailuresAreReportedAndLeaveTheTargetAlone) {
    TempFolder dir;
    dir.Write("plain", "x");
    int error = 0;
    // "plain" is a regular file, so creating a temporary below it fails with ENOTDIR.
    EXPECT_FALSE(WriteFileAtomically(dir.File("plain/inside"), "data", std::nullopt, &error));
    EXPECT_EQ(error, ENOTDIR);

    // A write that runs into the file-size limit fails with EFBIG and keeps the old file.
    std::string target = dir.Write("big", "old");
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it lets
    // write return EFBIG.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Of the 5000 bytes the first write takes 1000, and the next one, for the other 4000, fails.
    bool ok = WriteFileAtomically(target, std::string(5000, 'a'), std::nullopt, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(TempFolder::Read(target), "old");
    // The two entries are "plain" and "big"; the temporary has been unlinked.
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(AtomicFile, ReadWholeFileHonoursItsLimit) {
    TempFolder dir;
    std::string file = dir.Write("f", std::string(100, 'x'));
    std::string out;
    int error = 0;
    EXPECT_TRUE(corvasso::ReadWholeFile(file, &out, 100, &error));
    EXPECT_EQ(out.size(), 100u);
    // One byte over the limit is enough to be refused: 100 > 99.
    EXPECT_FALSE(corvasso::ReadWholeFile(file, &out, 99, &error));
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(corvasso::ReadWholeFile(dir.File("missing"), &out, 100, &error));
    EXPECT_EQ(error, ENOENT);
}
