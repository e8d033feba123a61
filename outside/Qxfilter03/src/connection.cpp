/*
 * Runs one HTTP or HTTPS download on its own thread with libcurl and hands the bytes to a reader
 * through a bounded ring. Open starts the thread, whose Run repeats Attempt until the body is
 * complete, a failure is final or the connection is aborted; an answered request for credentials
 * or a dropped transfer leads to another attempt. Within an attempt curl calls OnHeader, where
 * AcceptHead checks the answer, and then OnBody, which fills the ring and pauses the transfer when
 * it is full; Read drains the ring and wakes the thread. The ring's bookkeeping, the delivery
 * counts and the title marks are shared under mutex_, while position_ and the per-attempt fields
 * belong to the I/O thread once it runs.
 */
#include "connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "StreamReader.h"
#include "credentials.h"
#include "text.h"
#include "trace.h"
#include "url.h"

namespace qxf {
namespace {

// Counted over the whole life of a connection: progress between two drops does not reset it.
constexpr int kMaxResumes = 3;
// Server and proxy challenges count together; the fifth one fails the connection.
constexpr int kMaxAuthRounds = 4;
// The longest the transfer loop sleeps before it looks again at the abort flag, the pause and the
// silence limit.
constexpr long kPollMs = 200;
// curl's receive buffer: one receive takes what the socket holds up to this.
constexpr long kReceiveBuffer = 128 * 1024;

// Guards the set below. AbortAll holds it while it calls into the connections, so Abort itself
// must never take it.
std::mutex g_open_mutex;

// Callers hold g_open_mutex, both for the call and for as long as they use the set.
std::set<Connection*>& OpenConnections() {
    static std::set<Connection*> open;
    return open;
}

// Maps a curl failure to the reader's error codes; whatever is not listed, such as a body that
// ended short, counts as a protocol error.
int ErrorOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
        return STREAM_READER_ERR_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return STREAM_READER_ERR_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
        return STREAM_READER_ERR_TLS;
    case CURLE_TOO_MANY_REDIRECTS:
    // Attempt limits curl to http and https, so a redirect to another scheme ends with this code.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return STREAM_READER_ERR_REDIRECT;
    // Comes from ProgressThunk returning 1.
    case CURLE_ABORTED_BY_CALLBACK:
        return STREAM_READER_ERR_ABORTED;
    case CURLE_LOGIN_DENIED:
        return STREAM_READER_ERR_AUTH;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return STREAM_READER_ERR_CONNECT;
    default:
        return STREAM_READER_ERR_PROTOCOL;
    }
}

// Failures after which a resumed request may still succeed.
bool IsRetryable(CURLcode code) {
    // Attempt asks this only after an answer was once accepted, so a failed connect is retried
    // while resuming but is final on the first try.
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
        return true;
    default:
        return false;
    }
}

// The proxy libcurl takes from the environment for this address, as a bare host name.
std::string ProxyHostFor(const std::string& url) {
    // HTTP_PROXY in capitals is missing on purpose: libcurl ignores it, because a CGI server would
    // fill it from a request header. The order is curl's too, with the scheme's own variable
    // before the general ones.
    const char* names_http[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
    const char* names_https[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    bool https = SchemeOf(url) == Scheme::kHttps;
    const char** names = https ? names_https : names_http;
    size_t count = https ? std::size(names_https) : std::size(names_http);
    for (size_t i = 0; i < count; ++i) {
        const char* value = std::getenv(names[i]);
        if (value == nullptr || *value == '\0') continue;
        std::string proxy = value;
        // A value may be just host and port; HostOf gets a scheme in front so that it can be
        // parsed as an address.
        if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
        return HostOf(proxy);
    }
    return std::string();
}

std::string Describe(const std::optional<uint64_t>& n) {
    return n ? std::to_string(*n) : std::string("unknown");
}

}  // namespace

// curl_global_init is not thread-safe in every build, hence the once flag. The constructor creates
// a curl handle without calling this, so it has to run before the first Connection is built.
void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Connection::Connection(OpenRequest request) : request_(std::move(request)) {
    position_ = request_.range_start;
    multi_ = curl_multi_init();
    // The ring at its limit at once: the I/O thread stops at the capacity, one block of curl's
    // (at most its receive buffer) past it.
    ring_.Reserve(request_.buffer_capacity + kReceiveBuffer);
}

// The order matters: the thread must have ended before its multi handle goes, and the connection
// must be out of the open set before that too, since AbortAll could otherwise wake a handle
// already freed.
Connection::~Connection() {
    Abort();
    if (io_.joinable()) io_.join();
    {
        std::lock_guard lock(g_open_mutex);
        OpenConnections().erase(this);
    }
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

// Waits in two steps: first without a deadline for an accepted answer or the end of Run, then at
// most server_seconds for min_bytes. Running out of time in the second step is no error: 0 is
// returned and the reader gets what has arrived.
int Connection::Open(size_t min_bytes) {
    // Set before the thread starts, which then reads them without a lock.
    timeouts_ = CurrentTimeouts();
    if (multi_ == nullptr) return STREAM_READER_ERR_CONNECT;
    {
        std::lock_guard lock(g_open_mutex);
        OpenConnections().insert(this);
    }
    io_ = std::thread([this] { Run(); });

    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return accepted_ || finished_; });
    if (!accepted_) return error_ != 0 ? error_ : STREAM_READER_ERR_CONNECT;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeouts_.server_seconds);
    changed_.wait_until(lock, deadline, [&] { return finished_ || ring_.size() >= min_bytes || aborted_.load(); });
    if (aborted_) return STREAM_READER_ERR_ABORTED;
    // A failure with bytes still in the ring is left for Read to report, after those bytes were
    // taken.
    if (finished_ && error_ != 0 && ring_.empty()) return error_;
    return 0;
}

// Returns a copy, because AcceptHead fills the fields on the I/O thread.
OpenInfo Connection::Info() const {
    std::lock_guard lock(mutex_);
    return info_;
}

// May be called from any thread and more than once; it only signals, and the I/O thread does the
// cleaning up. The empty locked block closes a gap: a waiter that has just found aborted_ false
// but does not sleep yet still holds mutex_, so the notification cannot slip in before it sleeps.
// curl_multi_wakeup is the one multi call that is allowed from another thread.
void Connection::Abort() {
    aborted_ = true;
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
}

void Connection::AbortAll() {
    std::lock_guard lock(g_open_mutex);
    for (Connection* c : OpenConnections()) c->Abort();
}

// A read never crosses a title mark, so a new title is reported with exactly the read that ends
// where it starts. With 1000 bytes delivered, 9000 deliverable, a mark at 5000 and room for 8000,
// it returns 4000 bytes and the title; the next read goes on from 5000.
ReadResult Connection::Read(uint8_t* buffer, size_t max) {
    ReadResult result;
    if (aborted_) return result;
    // One reader at a time; the bytes are copied out of the ring without holding the lock the
    // I/O thread needs to add more.
    std::lock_guard reading(read_mutex_);
    std::unique_lock lock(mutex_);
    size_t n = info_.icy ? max : std::min<size_t>(max, STREAM_READER_MAX_READ);
    // Unsigned: this holds only because deliverable_ never falls below delivered_.
    n = std::min<uint64_t>(n, deliverable_ - delivered_);
    if (!marks_.empty()) n = std::min<uint64_t>(n, marks_.front().position - delivered_);
    // While this span is out the ring must not be reallocated; OnBody checks reading() and pauses
    // the transfer instead of growing it.
    const ByteRing::Span span = ring_.ReadSpan(n);
    const size_t taken = span.first_size + span.second_size;
    if (taken > 0) {
        lock.unlock();
        std::memcpy(buffer, span.first, span.first_size);
        std::memcpy(buffer + span.first_size, span.second, span.second_size);
        lock.lock();
        ring_.Consume(taken);
    }
    result.bytes = taken;
    delivered_ += taken;
    // Also true with no bytes taken, when a title stands right at the reader's position, such as
    // one before the first audio byte.
    if (!marks_.empty() && marks_.front().position == delivered_) {
        result.new_title = true;
        result.title = std::move(marks_.front().title);
        marks_.pop_front();
    }
    // The end or the error shows only once the ring is drained, so bytes received before a failure
    // are not lost.
    if (ring_.empty() && finished_) {
        if (error_ != 0) {
            result.error = error_;
        } else {
            result.end = true;
        }
    }
    // One wake-up per pause: the I/O thread resumes on its own once woken.
    const bool wake = paused_ && !resume_asked_ && ring_.size() < request_.buffer_capacity / 2;
    // Cleared again by OnBody at the next pause. The threshold of half the capacity is the one the
    // transfer loop uses, so a wake-up finds room and the transfer does not flip between paused
    // and running at every read.
    if (wake) resume_asked_ = true;
    lock.unlock();
    if (wake) curl_multi_wakeup(multi_);
    return result;
}

// Waits for deliverable bytes rather than held ones: a byte held back before a metadata block
// would otherwise end the wait while Read still returns nothing.
void Connection::WaitForData(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline,
                        [&] { return finished_ || aborted_.load() || deliverable_ > delivered_; });
}

// Sleeps for the delay; false means that an abort cut it short or came meanwhile.
bool Connection::WaitAbortable(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [&] { return aborted_.load(); });
    return !aborted_;
}

// Called once, as Run's last word on the outcome; every call is followed by leaving the loop.
void Connection::Finish(int error) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        error_ = error;
        // Releases the byte UpdateDeliverableLocked may have held back: no metadata block will
        // follow it now.
        deliverable_ = buffered_total_;
    }
    changed_.notify_all();
    if (error == 0) {
        Trace(kTraceKey, "%s: complete, %llu bytes", WithoutUserInfo(request_.url).c_str(),
              static_cast<unsigned long long>(buffered_total_));
    } else if (error != STREAM_READER_ERR_ABORTED) {
        Trace(kTraceError, "%s: failed with reader error %d", WithoutUserInfo(request_.url).c_str(), error);
    } else {
        Trace(kTraceKey, "%s: aborted", WithoutUserInfo(request_.url).c_str());
    }
}

// The I/O thread's body. Each pass makes one request and then finishes, answers a challenge or
// resumes; the loop is left only after Finish, so waiters in Open and WaitForData are released on
// every way out.
void Connection::Run() {
    CredentialStore& store = CredentialStore::Instance();
    std::string url = request_.url;
    std::vector<std::string> acquired;
    int resumes = 0;
    int auth_rounds = 0;
    Trace(kTraceKey, "connecting to %s", WithoutUserInfo(url).c_str());
    for (;;) {
        if (aborted_) {
            Finish(STREAM_READER_ERR_ABORTED);
            break;
        }
        AttemptResult r = Attempt(url, !ever_accepted_);
        // An abort outranks whatever the attempt came to, even a complete body.
        if (aborted_) {
            Finish(STREAM_READER_ERR_ABORTED);
            break;
        }
        if (r.outcome == Outcome::kComplete) {
            Finish(0);
            break;
        }
        if (r.outcome == Outcome::kAuth || r.outcome == Outcome::kProxyAuth) {
            bool for_proxy = r.outcome == Outcome::kProxyAuth;
            std::string host = for_proxy ? ProxyHostFor(r.effective_url) : HostOf(r.effective_url);
            std::string& held = for_proxy ? proxy_host_ : server_host_;
            if (host.empty() || ++auth_rounds > kMaxAuthRounds) {
                Finish(STREAM_READER_ERR_AUTH);
                break;
            }
            // These credentials were already sent to this host, so a second challenge means they
            // are wrong; asking again would only loop.
            if (held == host) {
                Trace(kTraceWarning, "host %s refused the credentials", host.c_str());
                store.Refused(host);
                Finish(STREAM_READER_ERR_AUTH);
                break;
            }
            std::optional<Credential> answer = store.Acquire(host);
            // Recorded even when no answer comes, so that each Acquire is matched by one Release
            // after the loop.
            acquired.push_back(host);
            if (!answer) {
                Finish(STREAM_READER_ERR_AUTH);
                break;
            }
            held = host;
            (for_proxy ? proxy_credential_ : server_credential_) = *answer;
            // The member keeps its own copy until the loop ends; this one is wiped at once.
            answer->Wipe();
            if (!for_proxy) {
                // The answer goes to exactly the host that asked, never to the one first asked.
                url = WithoutUserInfo(r.effective_url);
            }
            continue;
        }
        // An ICY stream is not resumed. Metadata is requested only until the first answer is
        // accepted, and the splitter's state would not fit a new body.
        bool icy = Info().icy;
        if (r.outcome == Outcome::kDropped && ever_accepted_ && !icy && resumes < kMaxResumes) {
            ++resumes;
            Trace(kTraceWarning, "%s: connection lost at byte %llu, resuming (%d of %d)",
                  WithoutUserInfo(request_.url).c_str(), static_cast<unsigned long long>(position_), resumes,
                  kMaxResumes);
            // The pause grows with each resume: 200, 400, then 600 ms.
            if (!WaitAbortable(std::chrono::milliseconds(200 * resumes))) {
                Finish(STREAM_READER_ERR_ABORTED);
                break;
            }
            // Goes straight to the address that served the accepted answer instead of through the
            // redirects again.
            if (!resume_url_.empty()) url = resume_url_;
            continue;
        }
        int error = r.error;
        // Replaces a more precise code, such as the timeout of a server that fell silent after its
        // answer was accepted.
        if (r.outcome == Outcome::kDropped) error = STREAM_READER_ERR_DROPPED;
        if (error == 0) error = STREAM_READER_ERR_PROTOCOL;
        Finish(error);
        break;
    }
    for (const std::string& host : acquired) store.Release(host);
    server_credential_.Wipe();
    proxy_credential_.Wipe();
}

// Makes one request from position_ on and classifies how it ended. `first` holds until an answer
// was accepted, so it stays true through authentication rounds. A failure leaves its code in
// result.error; Run decides whether to go on.
Connection::AttemptResult Connection::Attempt(const std::string& url, bool first) {
    AttemptResult result;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        result.error = STREAM_READER_ERR_CONNECT;
        return result;
    }
    // AcceptHead needs the handle to ask for the effective address while the transfer runs.
    easy_ = easy;
    head_ = ResponseHead{};
    head_accepted_ = false;
    head_error_ = 0;
    reached_limit_ = false;
    attempt_limit_ = 0;
    attempt_bytes_ = 0;
    got_bytes_ = false;

    // Ranges and position_ count bytes as sent, so a compressed body would break both the offsets
    // and the data.
    curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
    if (first && request_.ask_icy_metadata) headers = curl_slist_append(headers, "Icy-MetaData: 1");
    // Lets curl take the status line "ICY 200 OK" of a SHOUTcast-style server as an HTTP 200.
    curl_slist* aliases = curl_slist_append(nullptr, "ICY 200");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, aliases);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from sending the credentials on to another host when it follows a redirect.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // curl must not use signals for its timeouts in a program with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts_.connection_seconds));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Corvasso/3.0");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this the proxy's own "200" to a CONNECT would reach OnHeader, and its blank line
    // would be accepted as the head of the resource.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Connection::HeaderThunk);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Connection::BodyThunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Connection::ProgressThunk);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // curl calls the progress function only when this is off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    std::string range;
    // range_end is exclusive and 0 means open, while HTTP names the last byte itself. Bytes 0 up
    // to 1000 ask for "0-999", the same request resumed after 400 bytes asks for "400-999", and a
    // start at 500 without an end asks for "500-".
    if (position_ != 0 || request_.range_end != 0) {
        range = std::to_string(position_) + "-";
        if (request_.range_end > position_) range += std::to_string(request_.range_end - 1);
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    }
    if (!server_host_.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, server_credential_.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, server_credential_.password.c_str());
        // Lets curl choose among the methods the server offers; a 401 that still comes out at the
        // end means the credentials did not work.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (!proxy_host_.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy_credential_.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy_credential_.password.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }

    curl_multi_add_handle(multi_, easy);
    last_activity_ = std::chrono::steady_clock::now();
    bool done = false;
    bool silent = false;
    CURLcode code = CURLE_OK;
    // Each turn lets curl work, collects its result, then handles pause and silence before it
    // sleeps. The callbacks run on this thread, inside curl_multi_perform or curl_easy_pause.
    while (!done) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                done = true;
                code = msg->data.result;
            }
        }
        if (done || aborted_) break;
        auto now = std::chrono::steady_clock::now();
        bool paused = false;
        bool room = false;
        {
            std::lock_guard lock(mutex_);
            paused = paused_;
            room = ring_.size() < request_.buffer_capacity / 2;
            // Cleared before the transfer is resumed: curl_easy_pause may deliver the kept block
            // at once, and OnBody may then set the flag again, which a later reset would lose.
            if (paused && room) paused_ = false;
        }
        if (paused) {
            // Silence while the buffer is full is ours, not the server's.
            last_activity_ = now;
            if (room) {
                curl_easy_pause(easy, CURLPAUSE_CONT);
                continue;
            }
        } else {
            auto allowed = std::chrono::seconds(timeouts_.server_seconds);
            // Until the first byte the silence includes connecting. With 10 s for the connection
            // and 30 s for the server, 40 s are allowed at first and 30 s after that.
            if (!got_bytes_) allowed += std::chrono::seconds(timeouts_.connection_seconds);
            if (now - last_activity_ > allowed) {
                silent = true;
                break;
            }
        }
        // Ends early on socket activity or on a curl_multi_wakeup from Read or Abort.
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }

    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    // Copied, since curl's string dies with the handle below.
    result.effective_url = effective != nullptr ? effective : url;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long connect_status = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    curl_multi_remove_handle(multi_, easy);
    curl_easy_cleanup(easy);
    easy_ = nullptr;
    // curl does not copy these lists, so they are freed only after the handle that used them.
    curl_slist_free_all(headers);
    curl_slist_free_all(aliases);
    {
        std::lock_guard lock(mutex_);
        // The next attempt has a fresh handle that is not paused; a flag left over would suspend
        // its silence check.
        paused_ = false;
    }

    if (aborted_) {
        result.error = STREAM_READER_ERR_ABORTED;
        return result;
    }
    // A refused head and a reached limit are tested before curl's code: in both cases a callback
    // may have stopped the transfer by returning a short count, which curl reports as a write
    // error.
    if (head_error_ != 0) {
        result.error = head_error_;
        return result;
    }
    if (reached_limit_) {
        result.outcome = Outcome::kComplete;
        return result;
    }
    if (silent) {
        Trace(kTraceWarning, "%s: the server stayed silent for %d s", WithoutUserInfo(url).c_str(),
              timeouts_.server_seconds);
        result.outcome = ever_accepted_ ? Outcome::kDropped : Outcome::kFailed;
        result.error = STREAM_READER_ERR_TIMEOUT;
        return result;
    }
    // For a tunnel the proxy refuses the CONNECT, so its 407 appears only in the connect code and
    // the transfer itself fails. For plain http the 407 is the ordinary final status.
    if (connect_status == 407 || (code == CURLE_OK && !head_accepted_ && status == 407)) {
        result.outcome = Outcome::kProxyAuth;
        return result;
    }
    if (code == CURLE_OK) {
        // A 2xx head was accepted and the transfer ended without an error, so the body is whole.
        // The branches below sort the answers whose bodies OnBody threw away.
        if (head_accepted_) {
            result.outcome = Outcome::kComplete;
        } else if (status == 401) {
            result.outcome = Outcome::kAuth;
        } else if (status >= 400) {
            Trace(kTraceError, "%s: the server answered %ld", WithoutUserInfo(url).c_str(), status);
            result.error = STREAM_READER_ERR_HTTP_STATUS;
        } else if (status >= 300) {
            result.error = STREAM_READER_ERR_REDIRECT;
        } else {
            result.error = STREAM_READER_ERR_PROTOCOL;
        }
        return result;
    }
    Trace(kTraceWarning, "%s: %s", WithoutUserInfo(url).c_str(), curl_easy_strerror(code));
    if (ever_accepted_ && IsRetryable(code)) {
        result.outcome = Outcome::kDropped;
        return result;
    }
    result.error = ErrorOf(code);
    return result;
}

// Decides whether the answer just read may feed the ring; OnHeader calls it at the blank line of a
// 2xx head. False leaves the reason in head_error_ and ends the transfer.
bool Connection::AcceptHead() {
    ServedRange served = CheckServedRange(position_, request_.range_end, head_);
    if (served.error != 0) {
        Trace(kTraceError, "%s: answer %d does not serve the bytes from %llu; refused",
              WithoutUserInfo(request_.url).c_str(), head_.status, static_cast<unsigned long long>(position_));
        head_error_ = served.error;
        return false;
    }
    if (ever_accepted_) {
        // A resumed answer must be of the same resource: a size that changed means the bytes
        // would not fit to those already delivered.
        std::optional<uint64_t> first_total = Info().total;
        // Compared only when both sizes are known; an answer without a total passes.
        if (first_total && served.total && *first_total != *served.total) {
            Trace(kTraceError, "%s: the resource changed its size while it was read; refused",
                  WithoutUserInfo(request_.url).c_str());
            head_error_ = STREAM_READER_ERR_RANGE;
            return false;
        }
    }
    char* effective = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    resume_url_ = effective != nullptr ? effective : request_.url;
    // The reader's facts come from the first accepted answer alone, so a resume leaves them as
    // they were.
    if (!ever_accepted_) {
        bool icy = IsIcyResponse(head_);
        if (icy && head_.icy_metaint != 0) icy_.emplace(head_.icy_metaint);
        std::lock_guard lock(mutex_);
        info_.icy = icy;
        info_.station = AsUtf8(head_.icy_name);
        info_.icy_codec = IcyCodecFor(head_.content_type);
        info_.content_type = head_.content_type;
        info_.total = served.total;
        info_.served_start = served.start;
        info_.served_end = served.end;
        info_.effective_url = WithoutUserInfo(resume_url_);
    }
    Trace(kTraceKey, "%s: answer %d%s, type \"%s\", size %s, from byte %llu", WithoutUserInfo(resume_url_).c_str(),
          head_.status, head_.icy_status ? " (ICY)" : "", head_.content_type.c_str(),
          Describe(served.total).c_str(), static_cast<unsigned long long>(served.start));
    // 0 stands for no limit; otherwise OnBody stops after this many bytes of this answer.
    attempt_limit_ = served.limit;
    attempt_bytes_ = 0;
    head_accepted_ = true;
    ever_accepted_ = true;
    {
        std::lock_guard lock(mutex_);
        // The counterpart of ever_accepted_ that Open waits for, and therefore set under the lock.
        accepted_ = true;
    }
    changed_.notify_all();
    return true;
}

// curl passes the head lines of each response in turn, redirects and 401s included; only the blank
// line after a 2xx status leads to acceptance. Returning 0 for a line that has bytes makes curl
// abandon the transfer.
size_t Connection::OnHeader(const char* data, size_t size) {
    last_activity_ = std::chrono::steady_clock::now();
    got_bytes_ = true;
    std::string_view line(data, size);
    if (StartResponse(line, &head_)) return size;
    if (line == "\r\n" || line == "\n") {
        if (head_.status >= 200 && head_.status < 300 && !head_accepted_) {
            if (!AcceptHead()) return 0;
        }
        return size;
    }
    AddHeaderLine(line, &head_);
    return size;
}

// Runs inside OnBody with mutex_ held. A block without a title, or with the title already known,
// changes nothing; otherwise the mark stands after the audio buffered so far.
void Connection::OnBlockLocked(std::string_view block) {
    std::optional<std::string> title = ParseStreamTitle(block);
    if (!title || title->empty() || *title == last_title_) return;
    last_title_ = *title;
    // Two titles with no audio between them share a position, and the later one wins: Read takes
    // one mark per call and would report the first for no bytes.
    if (!marks_.empty() && marks_.back().position == buffered_total_) {
        marks_.back().title = *title;
    } else {
        marks_.push_back(TitleMark{buffered_total_, *title});
    }
    // Traced by OnBody after it lets go of the lock.
    titles_to_trace_.emplace_back(buffered_total_, *title);
}

// Sets how far Read may go. If 16000 bytes are buffered and a metadata block comes next, only
// 15999 are released; the last byte follows with the block, so the read that ends at 16000 can
// carry the new title.
void Connection::UpdateDeliverableLocked() {
    deliverable_ = buffered_total_;
    // Bytes that end right before a metadata block wait for the block: it may start a new title.
    if (icy_ && icy_->AtBoundary() && deliverable_ > delivered_) deliverable_ -= 1;
    if (deliverable_ < delivered_) deliverable_ = delivered_;
}

// Takes one block of body from curl and returns how much of it was used. Only a full count keeps
// the transfer going; a smaller one ends it.
size_t Connection::OnBody(const char* data, size_t size) {
    last_activity_ = std::chrono::steady_clock::now();
    got_bytes_ = true;
    if (!head_accepted_) return size;  // the body of a redirect, a 401 or an error page
    size_t take = size;
    bool cut = false;
    if (attempt_limit_ != 0) {
        // With a limit of 1000 and 900 bytes taken, a block of 300 is cut to 100. Returning 100
        // makes curl stop with a write error, which Attempt reads as complete because
        // reached_limit_ is set.
        uint64_t left = attempt_limit_ - attempt_bytes_;
        if (take > left) {
            take = static_cast<size_t>(left);
            cut = true;
        }
    }
    auto bytes = reinterpret_cast<const uint8_t*>(data);
    std::unique_lock lock(mutex_);
    // Full: curl keeps this block and hands it over again once the transfer is resumed. A block
    // larger than the room left makes the ring grow, but never while the reader copies out of
    // it: then the block waits for the reader (the I/O loop resumes at once while there is room).
    const bool fits = take <= ring_.room() || !ring_.reading();
    // Must come before any counter moves: curl hands over the same block again, and it would be
    // counted twice.
    if (ring_.size() >= request_.buffer_capacity || !fits) {
        paused_ = true;
        resume_asked_ = false;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Counts body bytes as received, metadata blocks included, whereas buffered_total_ counts only
    // what went into the ring.
    attempt_bytes_ += take;
    position_ += take;
    if (icy_) {
        icy_->Feed(
            bytes, take,
            [&](const uint8_t* audio, size_t n) {
                ring_.Push(audio, n);
                buffered_total_ += n;
            },
            [&](std::string_view block) { OnBlockLocked(block); });
    } else if (take > ring_.room()) {
        ring_.Push(bytes, take);
        buffered_total_ += take;
    } else {
        // The copy into the ring is made unlocked: the reader may take bytes meanwhile.
        ByteRing::Span span = ring_.WriteSpan(take);
        // The span stays valid meanwhile: this thread is the only writer, and Consume does not
        // move the ring's front back to 0 while a write is open.
        lock.unlock();
        std::memcpy(span.first, bytes, span.first_size);
        std::memcpy(span.second, bytes + span.first_size, span.second_size);
        lock.lock();
        ring_.Commit(take);
        buffered_total_ += take;
    }
    UpdateDeliverableLocked();
    lock.unlock();
    // Wakes Open and WaitForData after the unlock, so they do not run straight into a held mutex.
    changed_.notify_all();
    for (const auto& [position, title] : titles_to_trace_) {
        Trace(kTraceKey, "stream title \"%s\" after byte %llu", title.c_str(), static_cast<unsigned long long>(position));
    }
    titles_to_trace_.clear();
    if (attempt_limit_ != 0 && attempt_bytes_ >= attempt_limit_) reached_limit_ = true;
    return cut ? take : size;
}

// curl takes plain functions, so these static ones get the connection back from the pointer set as
// callback data.
size_t Connection::HeaderThunk(char* data, size_t size, size_t count, void* self) {
    return static_cast<Connection*>(self)->OnHeader(data, size * count);
}

size_t Connection::BodyThunk(char* data, size_t size, size_t count, void* self) {
    return static_cast<Connection*>(self)->OnBody(data, size * count);
}

// Any value but 0 makes curl give up, so an abort also takes effect while curl is still working
// inside one perform call.
int Connection::ProgressThunk(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Connection*>(self)->aborted_ ? 1 : 0;
}

}  // namespace qxf
