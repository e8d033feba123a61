/*
 * Reads a Windows Media stream through libmms on a thread of its own and hands the bytes to a
 * reader through a bounded ring. Open starts the thread and waits until Run has connected; Run
 * then pushes blocks, and Read pops them without waiting for data. libmms does its socket work
 * through the Io functions, which run on the I/O thread, poll in short steps to notice an abort,
 * and note why a read stopped. mutex_ guards the ring, info_ and the connected, finished and error
 * state, with changed_ signalling in both directions.
 */
#include "mms.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <libmms/mmsx.h>

#include "StreamReader.h"
#include "trace.h"
#include "url.h"

namespace qxf {
namespace {

constexpr int kStepMs = 100;
constexpr int kBandwidth = 1 << 30;  // the best stream the server offers
constexpr size_t kChunk = 16384;

// Guards the set below. AbortAll takes a connection's mutex_ while holding it, so code that holds
// mutex_ must not lock this one.
std::mutex g_open_mutex;

std::set<MmsConnection*>& OpenConnections() {
    static std::set<MmsConnection*> open;
    return open;
}

MmsConnection* Self(void* data) { return static_cast<MmsConnection*>(data); }

// libmms takes plain function pointers, so the object travels as the data pointer that Run sets
// and each thunk turns back.
int SelectThunk(void* data, int fd, int state, int timeout_ms) { return Self(data)->IoSelect(fd, state, timeout_ms); }
mms_off_t ReadThunk(void* data, int fd, char* buffer, mms_off_t count) {
    return Self(data)->IoRead(fd, buffer, static_cast<long>(count));
}
mms_off_t WriteThunk(void* data, int fd, char* buffer, mms_off_t count) {
    return Self(data)->IoWrite(fd, buffer, static_cast<long>(count));
}
int ConnectThunk(void* data, const char* host, int port) { return Self(data)->IoConnect(host, port); }

struct MmsxCloser {
    void operator()(mmsx_t* m) const { mmsx_close(m); }
};

}  // namespace

MmsConnection::MmsConnection(MmsRequest request) : request_(std::move(request)) {
    // The ring at its limit at once: a push waits below the capacity and adds one packet.
    ring_.Reserve(request_.buffer_capacity + 65536);
}

MmsConnection::~MmsConnection() {
    // The abort comes first: the thread may be waiting in Push for room that nobody will make, and
    // join would hang. Erasing under the global lock, before the members go, keeps AbortAll from
    // using a dead object.
    Abort();
    if (io_.joinable()) io_.join();
    std::lock_guard lock(g_open_mutex);
    OpenConnections().erase(this);
}

int MmsConnection::Open(size_t min_bytes) {
    // Set before the thread starts, since the I/O functions read it there without a lock.
    timeouts_ = CurrentTimeouts();
    {
        std::lock_guard lock(g_open_mutex);
        OpenConnections().insert(this);
    }
    io_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    // No deadline here: the wait relies on Run either connecting or calling Finish.
    changed_.wait(lock, [&] { return connected_ || finished_; });
    if (!connected_) return error_ != 0 ? error_ : STREAM_READER_ERR_CONNECT;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeouts_.server_seconds);
    // Waits for min_bytes, at most for the server time-out. Running out of time is no failure:
    // Open still returns 0 and the reader goes on with what is there.
    changed_.wait_until(lock, deadline, [&] { return finished_ || ring_.size() >= min_bytes || aborted_.load(); });
    if (aborted_) return STREAM_READER_ERR_ABORTED;
    if (finished_ && error_ != 0 && ring_.empty()) return error_;
    return 0;
}

MmsInfo MmsConnection::Info() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void MmsConnection::Abort() {
    // The flag is changed outside mutex_, so the empty lock that follows matters: it waits for a
    // thread that has tested its condition but is not asleep yet. Without it the notification
    // could be lost.
    aborted_ = true;
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void MmsConnection::AbortAll() {
    std::lock_guard lock(g_open_mutex);
    for (MmsConnection* c : OpenConnections()) c->Abort();
}

// Does not wait for data. Zero bytes with neither end nor error means that nothing has arrived
// yet, or that the connection was aborted.
MmsReadResult MmsConnection::Read(uint8_t* buffer, size_t max, AsfIndexInfo* index) {
    MmsReadResult result;
    if (aborted_) return result;
    {
        std::lock_guard lock(mutex_);
        result.bytes = ring_.Pop(buffer, std::min<size_t>(max, STREAM_READER_MAX_READ));
        // End and error show only on an empty ring, so bytes received before a failure are
        // delivered first; the last of them may share a result with the end mark.
        if (ring_.empty() && finished_) {
            if (error_ != 0) result.error = error_;
            else result.end = true;
        }
    }
    changed_.notify_all();  // room for the I/O thread
    if (index != nullptr && result.bytes > 0) counter_.Feed(buffer, result.bytes, index);
    return result;
}

// Blocks the I/O thread while the ring is full, which in turn stops reading from the socket. False
// means aborted, and the block is then dropped.
bool MmsConnection::Push(const uint8_t* data, size_t size) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return aborted_.load() || ring_.size() < request_.buffer_capacity; });
    if (aborted_) return false;
    ring_.Push(data, size);
    lock.unlock();
    changed_.notify_all();
    return true;
}

// The last act of Run on each of its paths; a path without it would leave Open waiting or Read
// without an end.
void MmsConnection::Finish(int error) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        error_ = error;
    }
    changed_.notify_all();
    std::string shown = WithoutUserInfo(request_.url);
    if (error == 0) {
        Trace(kTraceKey, "%s: stream complete", shown.c_str());
    } else if (error == STREAM_READER_ERR_ABORTED) {
        Trace(kTraceKey, "%s: aborted", shown.c_str());
    } else {
        Trace(kTraceError, "%s: failed with reader error %d", shown.c_str(), error);
    }
}

void MmsConnection::Run() {
    const std::string shown = WithoutUserInfo(request_.url);
    Trace(kTraceKey, "connecting to %s", shown.c_str());
    mms_io_t io{};
    io.select = &SelectThunk;
    io.select_data = this;
    io.read = &ReadThunk;
    io.read_data = this;
    io.write = &WriteThunk;
    io.write_data = this;
    io.connect = &ConnectThunk;
    io.connect_data = this;

    std::unique_ptr<mmsx_t, MmsxCloser> mms(mmsx_connect(&io, this, request_.url.c_str(), kBandwidth));
    if (aborted_) return Finish(STREAM_READER_ERR_ABORTED);
    if (!mms) {
        // A recorded socket error wins. Otherwise a connection that was made but led to no stream
        // is a protocol error, and none made at all is a connect error.
        int error = io_error_ != 0 ? io_error_ : connected_once_ ? STREAM_READER_ERR_PROTOCOL : STREAM_READER_ERR_CONNECT;
        Trace(kTraceError, "%s: the server did not accept the request", shown.c_str());
        return Finish(error);
    }
    // Failures met while libmms tried other ways to reach the server do not count any more.
    io_error_ = 0;
    peer_closed_ = false;
    saw_end_chunk_ = false;
    const uint64_t header_len = mmsx_get_asf_header_len(mms.get());
    const uint64_t packet_len = mmsx_get_asf_packet_len(mms.get());
    // The header as libmms got it: after a time seek the stream goes on with packets only, so the
    // header is handed on from here; the preroll shifts the packets' send times against play time.
    std::vector<uint8_t> header(static_cast<size_t>(std::min<uint64_t>(header_len, 16u << 20)));
    int got = header.empty() ? 0 : mmsx_peek_header(mms.get(), reinterpret_cast<char*>(header.data()),
                                                    static_cast<int>(header.size()));
    header.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::optional<AsfHeaderFacts> facts = ReadAsfHeaderFacts(header.data(), header.size());
    const uint32_t preroll_ms = facts ? facts->preroll_ms : 0;
    MmsInfo info;
    info.length = mmsx_get_length(mms.get());
    if (info.length <= header_len) info.length = 0;  // a live stream announces no packets
    info.duration_100ns = mmsx_get_raw_time_length(mms.get());
    info.seekable = mmsx_get_seekable(mms.get()) != 0;
    if (request_.start_100ns != 0) {
        double seconds = static_cast<double>(request_.start_100ns) / 1e7;
        if (!info.seekable || mmsx_time_seek(&io, mms.get(), seconds) == 0) {
            Trace(kTraceError, "%s: the stream cannot start at %.3f s", shown.c_str(), seconds);
            return Finish(aborted_ ? STREAM_READER_ERR_ABORTED : STREAM_READER_ERR_RANGE);
        }
        info.length = 0;  // the bytes from a time are not known beforehand
        // As after connecting, marks left by traffic during the seek must not pass for the end or
        // loss of the stream.
        io_error_ = 0;
        peer_closed_ = false;
        saw_end_chunk_ = false;
    }
    Trace(kTraceKey, "%s: Windows Media stream, header %llu bytes, packets of %llu bytes, %s%s", shown.c_str(),
          static_cast<unsigned long long>(header_len), static_cast<unsigned long long>(packet_len),
          info.seekable ? "seekable" : "live", request_.start_100ns != 0 ? ", started at a time" : "");
    {
        std::lock_guard lock(mutex_);
        // Published together with connected_ under the lock, so Info is complete once Open returns
        // 0.
        info_ = info;
        connected_ = true;
    }
    changed_.notify_all();

    // From 100 ns units to milliseconds, the unit of the packets' send times: 50000000 becomes
    // 5000.
    const uint64_t end_ms = request_.end_100ns / 10000;
    constexpr uint64_t kLargestPacket = 1u << 20;
    const bool cut_at_end = request_.end_100ns != 0 && packet_len != 0 && packet_len <= kLargestPacket;
    if (request_.end_100ns != 0 && !cut_at_end)
        Trace(kTraceWarning, "%s: packets of %llu bytes cannot be cut at a time; read to the end", shown.c_str(),
              static_cast<unsigned long long>(packet_len));
    uint64_t position = 0;  // bytes of this stream handed on
    if (request_.start_100ns != 0) {
        if (header.size() != header_len) {
            Trace(kTraceError, "%s: the stream's header could not be read", shown.c_str());
            return Finish(STREAM_READER_ERR_PROTOCOL);
        }
        if (!Push(header.data(), header.size())) return Finish(STREAM_READER_ERR_ABORTED);
        position = header_len;
    }
    std::vector<char> buffer(std::max<size_t>(kChunk, cut_at_end ? static_cast<size_t>(packet_len) : 0));
    for (;;) {
        if (aborted_) return Finish(STREAM_READER_ERR_ABORTED);
        size_t want = buffer.size();
        // With a 5000-byte header and 1400-byte packets the first read asks for 5000 and later
        // ones for 1400. Stopping at header_len keeps the later reads aligned to packet starts.
        if (cut_at_end) {
            // Whole packets, so that each one's send time can be checked before it goes out.
            if (position < header_len) want = static_cast<size_t>(std::min<uint64_t>(header_len - position, want));
            else want = static_cast<size_t>(packet_len);
        }
        size_t have = 0;
        // mmsx_read may return less than asked, so a block stays short only when a read brings
        // nothing more.
        while (have < want) {
            int n = mmsx_read(&io, mms.get(), buffer.data() + have, static_cast<int>(want - have));
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        if (aborted_) return Finish(STREAM_READER_ERR_ABORTED);
        if (cut_at_end && position >= header_len && have == want) {
            std::optional<AsfPacket> packet = ParseAsfPacket(reinterpret_cast<uint8_t*>(buffer.data()), have);
            // With an end of 5000 ms and a preroll of 3000, the first packet with a send time of
            // 8000 or later ends the run and is not handed on.
            if (packet && packet->send_ms >= end_ms + preroll_ms) {
                Trace(kTraceKey, "%s: reached the end of the time range", shown.c_str());
                return Finish(0);
            }
        }
        if (have > 0) {
            if (!Push(reinterpret_cast<uint8_t*>(buffer.data()), have)) return Finish(STREAM_READER_ERR_ABORTED);
            position += have;
        }
        if (have == want) continue;
        // libmms reports the end of the stream and a lost connection alike; our socket
        // functions tell them apart, and so does a stream of known length.
        bool short_of_length = info.length != 0 && position < info.length;
        bool whole = info.length != 0 && position >= info.length;
        Trace(kTraceDebug, "%s: no more bytes after %llu%s%s", shown.c_str(), static_cast<unsigned long long>(position),
              saw_end_chunk_ ? ", end of stream announced" : "", peer_closed_ ? ", connection closed" : "");
        // A length of 1000000 with 900000 bytes read is a loss. Without a known length, a close by
        // the server counts as a loss unless the end chunk was seen.
        if (io_error_ != 0 || short_of_length || (peer_closed_ && !saw_end_chunk_ && !whole)) {
            Trace(kTraceWarning, "%s: connection lost after %llu bytes", shown.c_str(),
                  static_cast<unsigned long long>(position));
            return Finish(io_error_ == STREAM_READER_ERR_TIMEOUT ? STREAM_READER_ERR_TIMEOUT
                                                                 : STREAM_READER_ERR_DROPPED);
        }
        return Finish(0);
    }
}

// True only when poll reports the socket; otherwise outcome tells abort, time-out or error. A
// signal or an empty step just polls again.
bool MmsConnection::PollStep(int fd, short events, std::chrono::steady_clock::time_point deadline, int* outcome) {
    for (;;) {
        if (aborted_) {
            *outcome = MMS_IO_STATUS_ABORTED;
            return false;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            *outcome = MMS_IO_STATUS_TIMEOUT;
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd, events, 0};
        // The cast rounds down, so the added 1 keeps the last fraction of a millisecond from
        // becoming a zero wait and a busy loop.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left + 1, kStepMs)));
        // poll also returns here for a hang-up or socket error; the socket call that follows in
        // IoRead, IoWrite or IoConnect brings that out.
        if (r > 0) {
            *outcome = MMS_IO_STATUS_READY;
            return true;
        }
        if (r < 0 && errno != EINTR) {
            *outcome = MMS_IO_STATUS_ERROR;
            return false;
        }
    }
}

int MmsConnection::IoSelect(int fd, int state, int timeout_ms) {
    short events = state == MMS_IO_WRITE_READY ? POLLOUT : POLLIN;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    int outcome = MMS_IO_STATUS_ERROR;
    PollStep(fd, events, deadline, &outcome);
    return outcome;
}

// Tries to fill the whole count and returns fewer bytes on abort, time-out, close or error. Causes
// other than an abort stay in io_error_ or peer_closed_, where Run looks them up.
long MmsConnection::IoRead(int fd, char* buffer, long count) {
    long done = 0;
    while (done < count) {
        // Renewed on each pass, so the limit applies to silence, not to the whole transfer.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeouts_.server_seconds);
        int outcome = 0;
        if (!PollStep(fd, POLLIN, deadline, &outcome)) {
            if (outcome == MMS_IO_STATUS_TIMEOUT && io_error_ == 0) io_error_ = STREAM_READER_ERR_TIMEOUT;
            if (outcome == MMS_IO_STATUS_ERROR && io_error_ == 0) io_error_ = STREAM_READER_ERR_DROPPED;
            break;
        }
        ssize_t n = ::recv(fd, buffer + done, static_cast<size_t>(count - done), 0);
        if (n > 0) {
            done += n;
            // libmms reads each MMSH chunk's 4-byte basic header on its own: "$E" and a small
            // length is the server's end of stream, which libmms reports like a lost connection.
            if (count == 4 && done == 4 && buffer[0] == '$' && buffer[1] == 'E' && static_cast<uint8_t>(buffer[3]) == 0)
                saw_end_chunk_ = true;
        } else if (n == 0) {
            peer_closed_ = true;
            break;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (io_error_ == 0) io_error_ = STREAM_READER_ERR_DROPPED;
            break;
        }
    }
    return done;
}

long MmsConnection::IoWrite(int fd, const char* buffer, long count) {
    long done = 0;
    while (done < count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeouts_.server_seconds);
        int outcome = 0;
        if (!PollStep(fd, POLLOUT, deadline, &outcome)) break;
        // Without MSG_NOSIGNAL a write to a closed connection raises SIGPIPE, which ends the
        // process by default.
        ssize_t n = ::send(fd, buffer + done, static_cast<size_t>(count - done), MSG_NOSIGNAL);
        if (n > 0) done += n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    return done;
}

int MmsConnection::IoConnect(const char* host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (host == nullptr || getaddrinfo(host, service.c_str(), &hints, &found) != 0) {
        Trace(kTraceWarning, "host %s not found", host != nullptr ? host : "(none)");
        return -1;
    }
    int result = -1;
    for (addrinfo* a = found; a != nullptr && result < 0 && !aborted_; a = a->ai_next) {
        // Non-blocking, so that connecting, reading and writing wait in PollStep, where abort and
        // deadlines are seen.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            result = fd;
            break;
        }
        if (errno == EINPROGRESS) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeouts_.connection_seconds);
            int outcome = 0;
            int soerr = 0;
            socklen_t len = sizeof soerr;
            // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded.
            if (PollStep(fd, POLLOUT, deadline, &outcome) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 &&
                soerr == 0) {
                result = fd;
                break;
            }
            if (outcome == MMS_IO_STATUS_TIMEOUT) io_error_ = STREAM_READER_ERR_TIMEOUT;
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    if (result >= 0) {
        connected_once_ = true;
        // A refusal after a successful connection is the server's answer, not a failed connect.
        if (io_error_ == STREAM_READER_ERR_TIMEOUT) io_error_ = 0;
    }
    return result;
}

}  // namespace qxf
