// One mms:// or mmsh:// connection of the stream reader (Windows Media streams, libmms).
//
// The connection reads on its own I/O thread into a bounded buffer; `Read` only takes from that
// buffer and never waits for the network. libmms talks through our own socket functions, which
// poll in short steps so that an abort or a silent server ends a blocked call. The bytes are
// those the stream gives: the ASF header (with the Data Object's head) and then the data packets.
// A time range starts with libmms's time seek and ends before the first packet sent at or after
// its end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "MediaRecords.h"
#include "asf_stream.h"
#include "byte_ring.h"
#include "prefs.h"

namespace qxf {

struct MmsRequest {
    std::string url;
    uint64_t start_100ns = 0;
    uint64_t end_100ns = 0;               // 0 = to the end
    size_t buffer_capacity = 512 * 1024;  // the I/O thread waits while this much is buffered
};

struct MmsInfo {
    uint32_t length = 0;                  // bytes of the whole stream (header and packets), 0 unknown
    uint64_t duration_100ns = 0;
    bool seekable = false;
};

struct MmsReadResult {
    size_t bytes = 0;
    bool end = false;
    int error = 0;
};

class MmsConnection {
public:
    explicit MmsConnection(MmsRequest request);
    ~MmsConnection();
    MmsConnection(const MmsConnection&) = delete;
    MmsConnection& operator=(const MmsConnection&) = delete;

    // Connects and waits until `min_bytes` are buffered, the stream is over, or the server
    // time-out passed. Returns 0 or a StreamReaderError.
    int Open(size_t min_bytes);

    MmsInfo Info() const;

    // Takes at most STREAM_READER_MAX_READ buffered bytes and counts their ASF packets into
    // `index` (when given). Never waits.
    MmsReadResult Read(uint8_t* buffer, size_t max, AsfIndexInfo* index);

    void Abort();
    static void AbortAll();

    // Socket functions handed to libmms (public for the C callbacks only).
    int IoSelect(int fd, int state, int timeout_ms);
    long IoRead(int fd, char* buffer, long count);
    long IoWrite(int fd, const char* buffer, long count);
    int IoConnect(const char* host, int port);

private:
    void Run();
    void Finish(int error);
    bool Push(const uint8_t* data, size_t size);  // false when aborted
    bool PollStep(int fd, short events, std::chrono::steady_clock::time_point deadline, int* outcome);

    const MmsRequest request_;
    Timeouts timeouts_{};
    std::thread io_;
    std::atomic<bool> aborted_{false};

    // I/O thread only.
    int io_error_ = 0;                    // the first socket failure, as a StreamReaderError
    bool peer_closed_ = false;            // a read met the end of the connection
    bool saw_end_chunk_ = false;          // the server announced the end of the stream
    bool connected_once_ = false;

    // Reader side only.
    AsfIndexCounter counter_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ByteRing ring_;
    MmsInfo info_;
    bool connected_ = false;
    bool finished_ = false;
    int error_ = 0;
};

}  // namespace qxf
