// Helpers of the stream reader's tests: the library bound by name, temporary folders, the test
// peers of tests/peers, and reading a connection to its end.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "StreamReader.h"

namespace qxftest {

// The entry points of libQxfilter03.so, bound by name from the program folder.
struct Api {
    Filter_CreateFn create = nullptr;
    Filter_ReadFn read = nullptr;
    Filter_DeleteFn destroy = nullptr;
    Filter_ResetFn reset = nullptr;
    Filter_RegGetAuthInfoFn reg_auth = nullptr;
    Filter_RegGetVADInfoFn reg_vad = nullptr;
    Filter_SetTimeoutsFn set_timeouts = nullptr;
    Playlist_CreateFn playlist_create = nullptr;
    Playlist_DestroyFn playlist_destroy = nullptr;
    Playlist_FindNextItemFn playlist_next = nullptr;
    Playlist_RegTraceFn reg_trace = nullptr;
};

// Loads the library once; its traces are collected (see Traces).
const Api& Reader();

std::vector<std::string> Traces();
void ClearTraces();
// True when no trace line holds `secret`.
bool NoTraceHolds(std::string_view secret);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// A server of tests/peers started in `dir` ("nginx-peer", "fake-peer", "icecast-peer", "mmsh-peer") with
// extra environment entries ("NAME=value"); stopped when the object goes.
class Peer {
public:
    Peer(std::string script, std::string dir, std::vector<std::string> env = {});
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    int tls_port() const { return tls_port_; }
    std::string url(std::string_view path) const;

private:
    std::string script_;
    std::string dir_;
    int port_ = 0;
    int tls_port_ = 0;
};

// Runs a program (argument vector, no shell) and returns its exit status (-1 when it could not
// run); `env` entries are added to the environment.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

std::string Sha256Hex(std::string_view data);
std::string PatternBytes(size_t size, uint32_t seed);
void WriteFile(const std::string& path, std::string_view data);
std::string ReadFile(const std::string& path);

// A plain GET with libcurl (for the fake server's /stats).
std::string HttpGet(const std::string& url);

// One connection opened through the API; closed with Filter_Delete when it goes.
struct Stream {
    void* handle = nullptr;
    StreamOpenRecord record{};
    int out = -1;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();
};
std::unique_ptr<Stream> Open(const std::string& url, uint64_t start = 0, uint64_t end = 0);

struct Drained {
    std::string bytes;
    bool ended = false;        // the end flag came
    int error = 0;             // ReadError when it came
    int empty_reads = 0;       // reads that gave nothing before the end
    int largest_read = 0;
    bool bytes_after_end = false;
    std::vector<std::pair<uint64_t, std::string>> titles;  // bytes before each new title, title
    int titles_on_empty_reads = 0;  // flags that came with a read of no bytes (too late to divide)
};

// Reads (like the engine: NewTitle cleared after each title) until the end flag, an error, a
// number of titles, or `seconds` pass; polls every millisecond while nothing comes.
Drained Drain(Stream& stream, int max_per_read = 65536, double seconds = 60, size_t stop_after_titles = 0);

template <typename T>
T Field(const StreamOpenRecord& record, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + offset, sizeof value);
    return value;
}
std::string TextField(const StreamOpenRecord& record, size_t offset, size_t width);

#define QXF_FIELD(rec, type, name) ::qxftest::Field<type>((rec), offsetof(StreamOpenRecord, name))

// Items of a playlist created through the API (the list is destroyed afterwards).
struct ListOutcome {
    int code = 0;
    int length = -1;
    int kind = -1;
    std::vector<std::string> items;
};
ListOutcome ReadList(const std::string& text, int mode, int length_in = 0);

}  // namespace qxftest
