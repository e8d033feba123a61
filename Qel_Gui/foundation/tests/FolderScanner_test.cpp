/*
 * Builds small trees in a temporary folder and checks the folder list, patterns, exclusions, sort
 * orders and the treatment of links and locked folders. AddFolder gathers the folders, Find or
 * FindExcluding appends the matching entries to the results, and Sort and ClearResults work on
 * that list. Expected paths are written relative to the scanned folder, which keeps the temporary
 * path out of the tables.
 */
#include "FolderScanner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.h"

using corvasso::testing::TempFolder;

namespace {

// Cuts by length alone, so base must be the leading part of each path; a path shorter than base
// would make substr throw.
std::vector<std::string> Paths(const CFolderScanner& scanner, const std::string& base) {
    std::vector<std::string> out;
    for (const FoundFile& f : scanner.Results()) out.push_back(f.path.substr(base.size()));
    return out;
}

// The same cut for the folder list, where the scanned folder itself becomes an empty text.
std::vector<std::string> Strip(const std::vector<std::string>& folders, const std::string& base) {
    std::vector<std::string> out;
    for (const std::string& f : folders) out.push_back(f.substr(base.size()));
    return out;
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
void SetMtime(const std::string& path, long seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

}  // namespace

TEST(FolderScanner, SubfoldersComeDeepestFirstAndTheFolderLast) {
    TempFolder dir;
    dir.Write("A/B/C/x.mp3", "");
    dir.Write("A/b2/y.mp3", "");
    dir.Write("A/a1/z.mp3", "");
    CFolderScanner scanner;
    std::string a = dir.File("A");
    // All three trailing separators must go: the last folder comes out as "" only if it equals a
    // exactly.
    ASSERT_TRUE(scanner.AddFolder((a + "\\//").c_str(), true));
    // Siblings are ordered by name with case ignored (a1, B, b2), and a folder follows its own
    // subfolders, so /B/C stands before /B.
    EXPECT_EQ(Strip(scanner.Folders(), a), (std::vector<std::string>{"/a1", "/B/C", "/B", "/b2", ""}));
    CFolderScanner root;
    // The blank and the slash are not trimmed alike here: losing the slash too would leave an
    // empty path.
    root.AddFolder("/ ", false);  // the root stays the root
    EXPECT_EQ(root.Folders(), std::vector<std::string>{"/"});
}

TEST(FolderScanner, PatternsExclusionsAndAccumulation) {
    TempFolder dir;
    dir.Write("R/Song.MP3", "1");
    dir.Write("R/noext", "12");
    dir.Write("R/live.mp3", "123");
    dir.Write("R/sub/deep.wma", "1234");
    dir.Write("R/sub/.hidden.mp3", "");
    std::string r = dir.File("R");
    CFolderScanner scanner;
    scanner.AddFolder(r.c_str(), true);

    ASSERT_TRUE(scanner.Find("*.*", true, false));  // every name, also one without a dot
    // Results follow the folder order, so the entries of /sub come before those of R itself.
    // Within a folder, names are sorted with case ignored; by byte value Song.MP3 would come
    // first.
    EXPECT_EQ(Paths(scanner, r), (std::vector<std::string>{"/sub/.hidden.mp3", "/sub/deep.wma", "/live.mp3",
                                                           "/noext", "/Song.MP3"}));
    scanner.ClearResults();
    ASSERT_TRUE(scanner.Find("*.mp?", true, false));  // case ignored
    EXPECT_EQ(Paths(scanner, r), (std::vector<std::string>{"/sub/.hidden.mp3", "/live.mp3", "/Song.MP3"}));

    struct Case {
        std::vector<std::string> exclusions;
        std::vector<std::string> expected;
    };
    // Exclusions are looked for as parts of the text and respect case, unlike the patterns: "no"
    // takes out /noext. An empty entry is passed over without disabling the ones after it.
    const Case cases[] = {
        {{"MP3"}, {"/live.mp3", "/noext"}},                  // Song.MP3 excluded by MP3
        {{"mp3"}, {"/noext", "/Song.MP3"}},                  // ... but not by mp3
        {{""}, {"/live.mp3", "/noext", "/Song.MP3"}},        // an empty text excludes nothing
        {{"", "no"}, {"/live.mp3", "/Song.MP3"}},
    };
    for (const Case& c : cases) {
        CFolderScanner one;
        one.AddFolder(r.c_str(), false);
        ASSERT_TRUE(one.FindExcluding("*.*", true, false, c.exclusions));
        EXPECT_EQ(Paths(one, r), c.expected);
    }

    // Two searches without clearing in between return both.
    CFolderScanner twice;
    // The hits stay in the order of the searches, so /noext comes last although by name it would
    // stand before /Song.MP3.
    twice.AddFolder(r.c_str(), false);
    twice.Find("*.mp3", true, false);
    twice.Find("noext", true, false);
    EXPECT_EQ(Paths(twice, r), (std::vector<std::string>{"/live.mp3", "/Song.MP3", "/noext"}));

    // Folders only: never "." or "..".
    CFolderScanner folders;
    folders.AddFolder(r.c_str(), false);
    // The second argument asks for files and the third for folders.
    folders.Find("*", false, true);
    EXPECT_EQ(Paths(folders, r), (std::vector<std::string>{"/sub"}));
    EXPECT_EQ(folders.Results()[0].isFolder, 1);
    EXPECT_TRUE(folders.Results()[0].attributes & kFileAttributeDirectory);

    // A folder that does not exist adds nothing and is no failure.
    CFolderScanner missing;
    missing.AddFolder(dir.File("nothing").c_str(), true);
    EXPECT_TRUE(missing.Find("*.*", true, true));
    EXPECT_TRUE(missing.Results().empty());
}

TEST(FolderScanner, SortsByNameTimeAndSize) {
    TempFolder dir;
    std::string big = dir.Write("S/big.bin", "");
    // truncate lengthens the file without writing data. Cut to 32 bits the size would be 1, and
    // big.bin would sort before the 5 bytes of b.bin.
    ASSERT_EQ(::truncate(big.c_str(), (4LL << 30) + 1), 0);  // sparse: 4 GiB + 1 byte
    std::string small = dir.Write("S/b.bin", "12345");
    std::string mid = dir.Write("S/C.bin", std::string(100, 'x'));
    // The value is above 2147483647, so a signed 32-bit time would turn negative and make big.bin
    // the oldest file.
    SetMtime(big, 3000000000L);  // beyond 32 bits of seconds
    SetMtime(small, 2000);
    SetMtime(mid, 1000);
    std::string s = dir.File("S");
    CFolderScanner scanner;
    scanner.AddFolder(s.c_str(), false);
    scanner.Find("*.*", true, false);
    struct Case {
        int key;
        bool descending;
        std::vector<std::string> expected;
    };
    // Key 1 is the name with case ignored, 2 the modification time and 3 the size. Times of 2000,
    // 1000 and 3000000000 and sizes of 5, 100 and 4 GiB + 1 give a different order for each key.
    const Case cases[] = {
        {1, false, {"/b.bin", "/big.bin", "/C.bin"}}, {1, true, {"/C.bin", "/big.bin", "/b.bin"}},
        {2, false, {"/C.bin", "/b.bin", "/big.bin"}}, {2, true, {"/big.bin", "/b.bin", "/C.bin"}},
        {3, false, {"/b.bin", "/C.bin", "/big.bin"}}, {3, true, {"/big.bin", "/C.bin", "/b.bin"}},
        {9, false, {"/big.bin", "/C.bin", "/b.bin"}},  // another key keeps the order
    };
    // The rows share one scanner and depend on their order: the row with key 9 must show what the
    // row before it left, size descending.
    for (const Case& c : cases) {
        ASSERT_TRUE(scanner.Sort(c.key, c.descending));
        EXPECT_EQ(Paths(scanner, s), c.expected) << c.key << c.descending;
    }
    EXPECT_EQ(scanner.Results()[0].size, (4ULL << 30) + 1);
}

TEST(FolderScanner, LinkLoopsAreNotFollowedAndUnreadableFoldersAreSkipped) {
    TempFolder dir;
    dir.Write("L/top.mp3", "");
    dir.Write("L/locked/hidden.mp3", "");
    dir.Write("L/open/ok.mp3", "");
    std::string l = dir.File("L");
    // The link leads back to L, its own ancestor, so a walk that followed it would go round in
    // circles.
    ASSERT_EQ(::symlink(l.c_str(), dir.File("L/open/loop").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("L/top.mp3").c_str(), dir.File("L/open/link.mp3").c_str()), 0);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(l.c_str(), 0755);
    ::chmod(dir.File("L/open").c_str(), 0755);
    ::chmod(dir.File("L/locked").c_str(), 0);

    // The permission check needs a user that permissions apply to; as root the walk runs in a
    // child that has become "nobody".
    int pipefd[2];
    // The child has its own copy of memory, so its findings reach the parent only through this
    // pipe.
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipefd[0]);
        // The group has to change first: once setuid has given up root, the process may no longer
        // change its group. Exit code 3 tells this failure from a failed scan or write, which
        // gives 1.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
        CFolderScanner scanner;
        scanner.AddFolder(l.c_str(), true);
        bool ok = scanner.Find("*.mp3", true, false);
        std::string out = std::to_string(scanner.Folders().size()) + "\n";
        for (const FoundFile& f : scanner.Results()) {
            out += f.path.substr(l.size()) + ((f.attributes & kFileAttributeLink) ? " link" : "") + "\n";
        }
        ssize_t written = ::write(pipefd[1], out.data(), out.size());
        // _exit skips destructors and exit handlers, so the child's copy of dir is not destroyed
        // while the parent still uses the folder.
        _exit(ok && written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipefd[1]);
    // The parent closes its own write end before reading; with it open, read would never report
    // the end of the data.
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    // Waiting comes after reading to the end; the other way round, a child with more output than
    // the pipe holds would block while the parent waits for it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Folders: locked, open, L (the loop link is not a folder to descend into).
    EXPECT_EQ(got, "3\n/open/link.mp3 link\n/open/ok.mp3\n/top.mp3\n");
}

TEST(FolderScanner, PatternTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*.*" also matches names without a dot, while "?" needs exactly one character and "*" may
    // stand for none. "*b" against "bab" needs the star to pass over the first b and match up to
    // the last.
    const Case cases[] = {
        {"*.*", "noext", true}, {"*.*", ".x", true},      {"*", "", true},           {"*.mp3", "A.MP3", true},
        {"*.mp3", "a.mp3x", false}, {"a?c", "abc", true}, {"a?c", "ac", false},     {"*b*", "abc", true},
        {"*.tar.gz", "x.tar.gz", true}, {"x", "X", true}, {"*a", "bab", false}, {"*b", "bab", true},      {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFolderScanner::MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    }
}
