// Helpers of the plug-in tests: CodecSets and packs for the entry points, ffmpeg's own decode of
// a fixture for comparison, and a one-file HTTP server on 127.0.0.1 (or one that accepts and
// never answers).
#pragma once

#include "AsfTestFiles.h"
#include "CodecApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace wma_test {

using asf_files::Bytes;
namespace fs = std::filesystem;

inline std::unique_ptr<CodecSet> MakeSet(int codecId, uint32_t rate = 44100, uint32_t channelMode = 0) {
    auto set = std::make_unique<CodecSet>();
    std::memset(set.get(), 0, sizeof *set);
    set->CodecId = codecId;
    set->SampleRate = rate;
    set->BitsPerSample = 16;
    set->ChannelMode = channelMode;
    set->Bitrate = 64;
    return set;
}

inline std::unique_ptr<SourceRecord> MakeSource(const std::string& text) {
    auto source = std::make_unique<SourceRecord>();
    std::memset(source.get(), 0, sizeof *source);
    std::memcpy(source->Text, text.c_str(), std::min(text.size(), sizeof source->Text - 1));
    source->TextLength = int32_t(text.size());
    return source;
}

// A pack over its own buffer.
struct Pack {
    std::vector<uint8_t> buffer;
    CodecPack pack{};
    explicit Pack(uint32_t capacity, uint32_t length = 0) : buffer(capacity) {
        pack.Pack.Data = buffer.data();
        pack.Pack.Capacity = capacity;
        pack.Pack.Length = length;
        pack.Pack.State = length == 0 ? RAWPACK_EMPTY : (length == capacity ? RAWPACK_FULL : RAWPACK_PARTLY);
    }
    CodecPack* operator&() { return &pack; }
    uint32_t Length() const { return pack.Pack.Length; }
};

// A pack without a buffer.
inline CodecPack NoBuffer() { return CodecPack{}; }

// ffmpeg's decode of `file` to interleaved 16-bit PCM at its own rate and channels.
inline Bytes FfmpegPcm(const fs::path& file, const std::vector<std::string>& extra = {}) {
    const fs::path out = fs::temp_directory_path() /
                         ("wma-test-" + std::to_string(getpid()) + "-" + file.filename().string() + ".raw");
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const std::string& a : {std::string("-i"), file.string(), std::string("-f"), std::string("s16le"),
                                 std::string("-c:a"), std::string("pcm_s16le"), out.string()}) {
        argv.push_back(a);
    }
    media_tools::Must(argv);
    Bytes pcm = media_tools::ReadFile(out);
    fs::remove(out);
    return pcm;
}

inline double Rms(const Bytes& pcm) {
    double sum = 0;
    const size_t n = pcm.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const int16_t v = int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
        sum += double(v) * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// The largest difference between two PCM buffers over their common length.
inline int MaxDifference(const Bytes& a, const Bytes& b) {
    int worst = 0;
    for (size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
        const int16_t x = int16_t(a[i] | a[i + 1] << 8), y = int16_t(b[i] | b[i + 1] << 8);
        worst = std::max(worst, std::abs(int(x) - int(y)));
    }
    return worst;
}

// A server on 127.0.0.1 that answers every request with `body` (or, with `silent`, accepts
// connections and never answers). A slow server sends `bytesPerSecond` (0: as fast as it can);
// one that stalls stops sending after `stallAfter` bytes and keeps the connection open. Stops
// when destroyed.
class TestServer {
public:
    explicit TestServer(Bytes body, bool silent = false, size_t bytesPerSecond = 0, size_t stallAfter = SIZE_MAX)
        : body_(std::move(body)), silent_(silent), bytesPerSecond_(bytesPerSecond), stallAfter_(stallAfter) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 16);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TestServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
        for (int c : held_) close(c);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void Serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            if (silent_) {
                held_.push_back(c);
                continue;
            }
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/x-ms-asf\r\nContent-Length: " +
                                     std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
            (void)!write(c, head.data(), head.size());
            const size_t end = std::min(body_.size(), stallAfter_);
            const size_t step = bytesPerSecond_ ? std::max<size_t>(bytesPerSecond_ / 20, 1) : end;
            for (size_t at = 0; at < end && !stop_;) {
                const ssize_t n = write(c, body_.data() + at, std::min(step, end - at));
                if (n <= 0) break;
                at += size_t(n);
                if (bytesPerSecond_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (end < body_.size()) {
                held_.push_back(c);
                continue;
            }
            close(c);
        }
    }

    Bytes body_;
    bool silent_;
    size_t bytesPerSecond_;
    size_t stallAfter_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace wma_test
