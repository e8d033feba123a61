// One HTTP or HTTPS connection of the stream reader.
//
// Each connection reads on its own I/O thread (libcurl) into a bounded buffer; `Read` only takes
// from that buffer and never waits for the network. The I/O thread follows redirects (http and
// https only, at most 10), answers 401 and 407 with the credential store, strips ICY metadata and
// marks title changes, and resumes a connection that dropped early with a range request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "byte_ring.h"
#include "credentials.h"
#include "http.h"
#include "icy.h"
#include "prefs.h"

namespace qxf {

// Once per process before the first connection.
void EnsureCurlInitialised();

struct OpenRequest {
    std::string url;
    uint64_t range_start = 0;
    uint64_t range_end = 0;              // exclusive, 0 = to the end
    bool ask_icy_metadata = true;        // send "Icy-MetaData: 1"
    size_t buffer_capacity = 512 * 1024; // the I/O thread waits while this much is buffered
};

struct OpenInfo {
    bool icy = false;
    std::string station;
    int icy_codec = 0;
    std::string content_type;
    std::optional<uint64_t> total;       // size of the whole resource
    uint64_t served_start = 0;
    uint64_t served_end = 0;             // 0 = to the end
    std::string effective_url;           // where the answer came from, without user information
};

struct ReadResult {
    size_t bytes = 0;
    bool new_title = false;              // the bytes of this read end the old title
    std::string title;
    bool end = false;                    // every byte was delivered
    int error = 0;                       // the connection failed for good
};

class Connection {
public:
    explicit Connection(OpenRequest request);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts the I/O thread and waits until the answer was accepted and `min_bytes` are
    // buffered, or the transfer is over, or the server time-out passed after the answer.
    // Returns 0 or a StreamReaderError.
    int Open(size_t min_bytes);

    OpenInfo Info() const;

    // Takes buffered bytes; at most STREAM_READER_MAX_READ unless the stream is ICY. Never waits.
    ReadResult Read(uint8_t* buffer, size_t max);

    // Waits until bytes can be read, the transfer is over, or `deadline` passed.
    void WaitForData(std::chrono::steady_clock::time_point deadline);

    // Stops the I/O thread; later reads return 0 with no end and no error.
    void Abort();

    // Aborts every open connection (Filter_Reset).
    static void AbortAll();

private:
    enum class Outcome { kComplete, kDropped, kFailed, kAuth, kProxyAuth };
    struct AttemptResult {
        Outcome outcome = Outcome::kFailed;
        int error = 0;
        std::string effective_url;
    };
    struct TitleMark {
        uint64_t position;               // audio bytes before the new title
        std::string title;
    };

    void Run();
    AttemptResult Attempt(const std::string& url, bool first);
    bool WaitAbortable(std::chrono::milliseconds delay);
    void Finish(int error);
    bool AcceptHead();                   // on the I/O thread, under no lock
    size_t OnHeader(const char* data, size_t size);
    size_t OnBody(const char* data, size_t size);
    void OnBlockLocked(std::string_view block);
    void UpdateDeliverableLocked();

    static size_t HeaderThunk(char* data, size_t size, size_t count, void* self);
    static size_t BodyThunk(char* data, size_t size, size_t count, void* self);
    static int ProgressThunk(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    const OpenRequest request_;
    Timeouts timeouts_{};
    CURLM* multi_ = nullptr;
    std::thread io_;
    std::atomic<bool> aborted_{false};

    // I/O thread only.
    ResponseHead head_;
    bool head_accepted_ = false;         // this attempt's answer is being delivered
    int head_error_ = 0;                 // this attempt's answer was refused
    bool reached_limit_ = false;
    uint64_t attempt_limit_ = 0;         // bytes this attempt may deliver, 0 = all
    uint64_t attempt_bytes_ = 0;
    uint64_t position_ = 0;              // next byte of the resource
    bool ever_accepted_ = false;
    std::optional<IcyDemuxer> icy_;
    std::string last_title_;
    std::vector<std::pair<uint64_t, std::string>> titles_to_trace_;  // traced outside the lock
    std::chrono::steady_clock::time_point last_activity_{};
    bool got_bytes_ = false;             // this attempt received something
    CURL* easy_ = nullptr;               // this attempt's handle
    std::string resume_url_;             // where the accepted answer came from
    std::string server_host_;            // the host the server credentials are for
    std::string proxy_host_;
    Credential server_credential_;
    Credential proxy_credential_;

    std::mutex read_mutex_;              // held by the one reader while it copies
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ByteRing ring_;
    std::deque<TitleMark> marks_;
    OpenInfo info_;
    bool accepted_ = false;              // some answer was accepted (Open may return)
    bool finished_ = false;
    int error_ = 0;
    bool paused_ = false;
    bool resume_asked_ = false;  // the reader has woken the paused I/O thread once
    uint64_t buffered_total_ = 0;        // bytes ever put into the ring
    uint64_t deliverable_ = 0;           // bytes that may be handed out so far
    uint64_t delivered_ = 0;
};

}  // namespace qxf
