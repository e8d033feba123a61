// VtLog as the engine uses it: loaded from the program folder by name, one record, lines in, one
// older file when the limit is reached.
#include "VtLogApi.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct VtLog {
    CreateLogModFn Create = nullptr;
    CoreTraceFn Trace = nullptr;
    DeleteLogModFn Delete = nullptr;
};

// Loaded once for all tests, so they share the library's single open log. A failed load is only
// recorded here; SetUp then stops each test on the null pointers.
const VtLog& Library() {
    static VtLog lib = [] {
        VtLog l;
        std::string reason;
        void* module = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "VtLog.dll", &reason);
        if (!module) ADD_FAILURE() << reason;
        l.Create = loader::Bind<CreateLogModFn>(module, "CreateLogMod");
        l.Trace = loader::Bind<CoreTraceFn>(module, "CoreTrace");
        l.Delete = loader::Bind<DeleteLogModFn>(module, "DeleteLogMod");
        return l;
    }();
    return lib;
}

// The record starts zeroed, so a path shorter than the array is zero-terminated. The copy has no
// length check: `path` must fit into Path.
VtLogRecord Record(const std::string& path, int32_t maxSize = VTLOG_DEFAULT_MAX_SIZE) {
    VtLogRecord r{};
    std::memcpy(r.Path, path.data(), path.size());
    r.PathLength = static_cast<int32_t>(path.size());
    r.MaxSize = maxSize;
    r.Mark = VTLOG_RECORD_MARK;
    return r;
}

// A missing file gives no lines, the same as an empty one.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text after the time stamp ("YYYY-MM-DD HH:MM:SS.mmm ").
std::string TextOf(const std::string& line) { return line.size() > 24 ? line.substr(24) : std::string(); }

// Returns -1 for a missing file, which sets it apart from an empty one of size 0.
off_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Each test gets its own new folder, so no log lines carry over from one to the next.
class VtLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running and calling a null pointer.
        ASSERT_TRUE(Library().Create && Library().Trace && Library().Delete);
        char tmpl[] = "/tmp/vtlog_test_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/Corvasso.log";
    }
    void TearDown() override {
        // Closing is harmless when the test has already closed the log or never opened one.
        Library().Delete();
        // rmdir removes only an empty folder, so both log files have to go first.
        std::remove(path_.c_str());
        std::remove((path_ + ".1").c_str());
        ::rmdir(dir_.c_str());
    }
    std::string dir_;
    std::string path_;
};

TEST_F(VtLogTest, AppendsEachTextAsOneLineAndTakesNoFormat) {
    const VtLogRecord record = Record(path_);
    ASSERT_EQ(Library().Create(&record), 0);
    Library().Trace("Corvasso Version 3.0.0.9 2008.11.20 is starting...");
    // The percent signs must come out unchanged; used as a printf format, this text would make %s
    // and %n look for arguments that do not exist.
    Library().Trace("http://host/a%20b%s%n?x=%d");
    Library().Trace("The return pointer(FileDownloadLoadCallback) is NULL! \r\n");
    Library().Trace("first\r\nsecond");
    Library().Delete();
    Library().Trace("after the close");

    // Five texts were sent, but the one after Delete is dropped. Line breaks at the end of a text
    // are stripped and the blank before them stays; inside a text each CR and each LF becomes one
    // blank, hence two in "first  second".
    const auto lines = Lines(path_);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(TextOf(lines[0]), "Corvasso Version 3.0.0.9 2008.11.20 is starting...");
    EXPECT_EQ(TextOf(lines[1]), "http://host/a%20b%s%n?x=%d");
    EXPECT_EQ(TextOf(lines[2]), "The return pointer(FileDownloadLoadCallback) is NULL! ");
    EXPECT_EQ(TextOf(lines[3]), "first  second");
    // Date and time take 19 characters and the milliseconds 4, so the blank closing the stamp is
    // at index 23 and the text starts at 24.
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[0][23], ' ');

    // A new start appends to what the file holds.
    ASSERT_EQ(Library().Create(&record), 0);
    Library().Trace("again");
    Library().Delete();
    EXPECT_EQ(Lines(path_).size(), 5u);
}

// The four cases end in four different results: no record, wrong mark, empty path, and a file that
// cannot be opened because opening creates no folders.
TEST_F(VtLogTest, RefusesRecordsItCannotUse) {
    VtLogRecord badMark = Record(path_);
    badMark.Mark = 0;
    VtLogRecord noPath = Record("");
    VtLogRecord noFolder = Record(dir_ + "/missing/Corvasso.log");
    const VtLogRecord* cases[] = {nullptr, &badMark, &noPath, &noFolder};
    for (const VtLogRecord* record : cases) {
        EXPECT_NE(Library().Create(record), 0);
        Library().Trace("lost");  // no log open: nothing happens
    }
    EXPECT_EQ(SizeOf(path_), -1);
}

TEST_F(VtLogTest, StaysBelowTheEngineLimitWithOneOlderFile) {
    const VtLogRecord record = Record(path_);
    ASSERT_EQ(Library().Create(&record), 0);
    const std::string text(500, 'x');
    // Well past 3 MB, twice: the second rotation replaces the first older file.
    const int lines = 2 * VTLOG_DEFAULT_MAX_SIZE / 500 + 100;
    for (int i = 0; i < lines; ++i) Library().Trace((std::to_string(i) + " " + text).c_str());
    Library().Delete();

    EXPECT_LE(SizeOf(path_), VTLOG_DEFAULT_MAX_SIZE);
    EXPECT_LE(SizeOf(path_ + ".1"), VTLOG_DEFAULT_MAX_SIZE);
    // A file is moved aside only when the next line no longer fits, so it ends less than one line
    // of about 530 bytes short of the limit.
    EXPECT_GT(SizeOf(path_ + ".1"), VTLOG_DEFAULT_MAX_SIZE - 600);
    EXPECT_EQ(SizeOf(path_ + ".2"), -1);
    // The newest line is the last of the file; the older file ends just before its first line.
    const auto current = Lines(path_);
    const auto older = Lines(path_ + ".1");
    // front() and back() below are undefined on an empty vector, so the test must stop here.
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(older.empty());
    EXPECT_EQ(TextOf(current.back()), std::to_string(lines - 1) + " " + text);
    // atoi stops at the blank after the number, so this is the line's index. Consecutive indexes
    // across the two files show that rotation lost nothing between them.
    const int firstCurrent = std::atoi(TextOf(current.front()).c_str());
    EXPECT_EQ(std::atoi(TextOf(older.back()).c_str()), firstCurrent - 1);
}

// All lines together come to about 514,000 bytes, so no rotation moves any of them out of the file
// being read.
TEST_F(VtLogTest, LinesFromManyThreadsStayWhole) {
    const VtLogRecord record = Record(path_);
    ASSERT_EQ(Library().Create(&record), 0);
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Length and letter both identify the thread: thread 2 writes 102 times 'c', so a torn
            // or mixed line fails the comparison.
            const std::string body(100 + t, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) Library().Trace(body.c_str());
        });
    }
    for (auto& th : threads) th.join();
    Library().Delete();

    int counts[kThreads] = {};
    for (const std::string& line : Lines(path_)) {
        const std::string text = TextOf(line);
        ASSERT_FALSE(text.empty());
        const int t = text[0] - 'a';
        // Must be fatal, because `t` is used as an index into counts just below.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(text, std::string(100 + t, static_cast<char>('a' + t)));
        ++counts[t];
    }
    // Full counts show that no line was lost, which whole lines alone would not prove.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kLines);
}

}  // namespace
