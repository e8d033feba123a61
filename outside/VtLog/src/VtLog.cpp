// VtLog: appends time-stamped lines to one log file and keeps it below its size limit by moving
// it to "<path>.1" (one older file) when a line would pass the limit.
#include "VtLogApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#define VTLOG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Results of CreateLogMod.
constexpr int kReady = 0;
constexpr int kNoRecord = 1;
constexpr int kBadMark = 2;
constexpr int kNoPath = 3;
constexpr int kOpenFailed = 4;

// The smallest limit kept; a smaller one would not hold a line.
constexpr int64_t kSmallestLimit = 256;

struct LogFile {
    std::mutex Mutex;
    int Fd = -1;
    std::string Path;
    int64_t MaxSize = VTLOG_DEFAULT_MAX_SIZE;
    int64_t Size = 0;
};

LogFile g_file;

int OpenAppend(const std::string& path, int64_t* size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    *size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    return fd;
}

void CloseLocked() {
    if (g_file.Fd >= 0) ::close(g_file.Fd);
    g_file.Fd = -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Moves the full file aside as the one older file and starts a new one.
void RotateLocked() {
    CloseLocked();
    const std::string older = g_file.Path + ".1";
    // The older file is replaced on purpose; the rename itself never replaces anything.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::unlink(older.c_str());
        if (::renameat2(AT_FDCWD, g_file.Path.c_str(), AT_FDCWD, older.c_str(), RENAME_NOREPLACE) == 0 || errno != EEXIST) break;
    }
    g_file.Fd = OpenAppend(g_file.Path, &g_file.Size);
}

std::string TimeStamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03ld ", now.tv_nsec / 1000000);
    return text;
}

// One line: the time stamp, the text with line breaks inside it made blanks, one line feed.
std::string MakeLine(const char* text) {
    std::string body(text);
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.pop_back();
    for (char& c : body) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return TimeStamp() + body + "\n";
}

}  // namespace

VTLOG_EXPORT int CreateLogMod(const VtLogRecord* record) {
    if (!record) return kNoRecord;
    VtLogRecord copy;
    std::memcpy(&copy, record, sizeof copy);
    if (copy.Mark != VTLOG_RECORD_MARK) return kBadMark;
    size_t length = strnlen(copy.Path, sizeof copy.Path);
    if (copy.PathLength >= 0 && static_cast<size_t>(copy.PathLength) < length) length = static_cast<size_t>(copy.PathLength);
    if (length == 0) return kNoPath;

    std::lock_guard<std::mutex> lock(g_file.Mutex);
    CloseLocked();
    g_file.Path.assign(copy.Path, length);
    g_file.MaxSize = copy.MaxSize > 0 ? std::max<int64_t>(copy.MaxSize, kSmallestLimit) : VTLOG_DEFAULT_MAX_SIZE;
    g_file.Fd = OpenAppend(g_file.Path, &g_file.Size);
    return g_file.Fd >= 0 ? kReady : kOpenFailed;
}

VTLOG_EXPORT void CoreTrace(const char* text) {
    if (!text) return;
    std::string line = MakeLine(text);
    std::lock_guard<std::mutex> lock(g_file.Mutex);
    if (g_file.Fd < 0) return;
    // A line longer than the whole limit is cut so that the file stays below it.
    if (static_cast<int64_t>(line.size()) >= g_file.MaxSize) {
        line.resize(static_cast<size_t>(g_file.MaxSize - 1));
        line.back() = '\n';
    }
    if (g_file.Size + static_cast<int64_t>(line.size()) > g_file.MaxSize) {
        RotateLocked();
        if (g_file.Fd < 0) return;
    }
    if (WriteAll(g_file.Fd, line.data(), line.size())) g_file.Size += static_cast<int64_t>(line.size());
}

VTLOG_EXPORT void DeleteLogMod(void) {
    std::lock_guard<std::mutex> lock(g_file.Mutex);
    CloseLocked();
    g_file.Path.clear();
    g_file.Size = 0;
}
