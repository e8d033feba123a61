/*
 * Turns one Windows Media source into PCM through two threads that share a one-sample buffer. The
 * caller names the source with Open or OpenURL, SearchSyncHead starts the delivery thread and
 * waits for its open, Start releases it to decode, and OutputSample drains what it offers. The
 * flags, the buffer and most state changes are guarded by mutex_, with changed_ waking either
 * side. Failures and progress go to one callback shared by all readers, and reports are sent with
 * mutex_ released. Close or the destructor stops and joins the thread.
 */
#include "WmaReader.h"

#include "WmaTrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Shared by all readers and atomic because reports come from delivery threads as well as from the
// threads that call the reader.
std::atomic<CodecInfoReportCallBack> g_report{nullptr};

// The last buffering percentage reported, by any reader.
std::atomic<int> g_lastBufferPercent{0};

// Counts the terminator, so a stored source has at most one character less.
constexpr size_t kSourceSize = QEL_TEXT_SIZE;

struct ErrorText {
    // Unsigned because the codes have their top bit set and would not fit a signed 32-bit value in
    // a braced initializer.
    uint32_t code;
    const char* text;
};

// The texts of the runtime codes a user may meet.
constexpr ErrorText kErrorTexts[] = {
    {0xC00D0005, "There is no connection established with the Windows Media server. The operation failed."},
    {0xC00D0006, "Unable to establish a connection to the server!"},
    {0xC00D001A, "The system cannot find the file specified!"},
    {0x80070002, "The system cannot find the file specified!"},
    {0x80070040, "An error occurred during transmission: A network error occurred while transmitting the document."},
    {0xC00D000B, "There is no file parser registered for this type of file."},
    {0xC00D000C, "There is no data connection established."},
    {0xC00D000E, "The network is busy."},
    {0xC00D000F, "The server session limit was exceeded."},
    {0xC00D0010, "The network connection already exists."},
    {0xC00D0012, "There is no protocol or protocol version supported by both the client and the server."},
    {0xC00D0013, "The server could not handle your request for multimedia content in a timely manner.  Please try again later."},
    {0xC00D0014, "Error writing to the network."},
    {0xC00D0015, "Error reading from the network."},
    {0xC00D0016, "Error writing to a disk."},
    {0xC00D0017, "Error reading from a disk."},
    {0xC00D0018, "Error writing to a file."},
    {0xC00D0019, "Error reading from a file."},
    {0xC00D001B, "The file already exists."},
    {0xC00D001C, "Failed to open a file."},
    {0xC00D001E, " Unable to allocate a file."},
    {0xC00D001F, " Unable to initialize a file."},
    {0xC00D0024, " Unable to initialize a file."},
    {0xC00D0025, " The requested resource is in use."},
    {0xC00D0026, " The specified protocol is not recognized. Be sure that the file name and syntax, such as slashes, are correct for the protocol."},
    {0xC00D0027, " The network service provider failed."},
    {0xC00D0028, "An attempt to acquire a network resource failed."},
    {0xC00D0029, "The network connection has failed."},
    {0xC00D002A, "The session is being terminated locally."},
    {0xC00D002B, "The request is invalid in the current state."},
    {0xC00D002C, "There is insufficient bandwidth available to fulfill the request."},
    {0xC00D002D, "The disk is not rebuilding."},
    {0xC00D002E, "An operation requested for a particular time could not be carried out on schedule."},
    {0xC00D002F, "Invalid or corrupt data was encountered."},
    {0xC00D0030, "The bandwidth required to stream a file is higher than the maximum file bandwidth allowed on the server."},
    {0xC00D0031, "The client cannot have any more files open simultaneously."},
    {0xC00D0032, "The server received invalid data from the client on the control connection."},
    {0xC00D0033, "There is no stream available."},
    {0xC00D0034, "There is no more data in the stream."},
    {0xC00D0035, "The specified server could not be found."},
    {0xC00D003C, "The specified stream does not exist"},
    {0x80070102, " Time out waiting for opening the specified file."},
    {0xC00D0BBD, "This media file has been DRM protected by creater. "},
    {0x80004004, " Operation aborted."},
    {0xC00D2F06, " It was not possible to establish a connection to the media server in a timely manner. "},
    {0xC00D2F07, " It was not possible to establish a connection to the proxy server in a timely manner."},
    {0xC00D2F08, " Session not found."},
    {0xC00D2EFA, " The MMS protocol is not supported. Please use HTTP or RTSP to connect to the Windows Media stream."},
    {0xC00D2EFB, "The Windows Media server is denying access.  The username and/or password might be incorrect."},
    {0xC00D2EE0, "The specified protocol is not supported."},
    {0x80070005, "User has insufficient access rights. This media file maybe has been DRM protected by creater."},
};

// Cuts the text to size - 1 bytes and terminates it: "Album" in a 4-byte field becomes "Alb". The
// size must be at least 1, since size - 1 would wrap around for 0.
void CopyText(char* field, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Reads the leading decimal digits and keeps the low 8 bits: "3/12" gives 3, text without leading
// digits or an empty string gives 0, and "300" gives 44.
uint8_t ByteNumber(const std::string& text) {
    return static_cast<uint8_t>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

void WmaSetInfoReport(CodecInfoReportCallBack callback) { g_report.store(callback); }

// The pointer is loaded once, so a callback being cleared on another thread cannot turn null
// between the test and the call.
void ReportCodeInfo(CodeInfo* info) {
    if (const CodecInfoReportCallBack callback = g_report.load()) callback(info);
}

// Searches the table in order and falls back to the number itself. HRESULT is signed, hence the
// cast before comparing; E_FAIL is not in the table and gives "code: 0X80004005".
std::string ReaderErrorText(HRESULT code) {
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == uint32_t(code)) return e.text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "code: %#X", unsigned(code));
    return text;
}

CReader::CReader() = default;

CReader::CReader(int64_t start, int64_t duration) : start_(start), duration_(duration) {}

// The thread must be joined before the members go away: it uses them, and destroying a joinable
// std::thread terminates the process.
CReader::~CReader() {
    WmaCodecTrace(5, "Debug: enter CReader::Exit. ");
    StopThread();
}

int CReader::IsURL(const char* text) {
    int url = 0;
    if (text && *text && std::strstr(text, "://")) {
        url = 1;
        for (const char* device : {"tv://", "mf://", "vcd://", "dvb://", "cdda://", "cddb://", "mpst://"}) {
            if (std::strncmp(text, device, std::strlen(device)) == 0) url = 0;
        }
    }
    url_ = url != 0;
    WmaCodecTrace(5, "Debug CReader::IsURL:%d", url);
    return url;
}

// Only records the source; nothing is opened until SearchSyncHead. strnlen bounds the read, so an
// overlong source is cut to kSourceSize - 1 characters. The url flag replaces whatever IsURL
// remembered.
HRESULT CReader::Prepare(const char* source, bool url) {
    hrLast_ = S_OK;
    source_.assign(source, strnlen(source, kSourceSize - 1));
    url_ = url;
    prepared_ = true;
    return S_OK;
}

HRESULT CReader::Open(const char* path) {
    if (!path) {
        WmaCodecTrace(1, "Error: CReader::Open. null pointer input");
        return E_FAIL;
    }
    const HRESULT hr = Prepare(path, false);
    WmaCodecTrace(5, "Debug: CReader::Open. %s", source_.c_str());
    return hr;
}

HRESULT CReader::OpenURL(const char* url) {
    if (!url) {
        WmaCodecTrace(1, "Error: CReader::OpenURL. null pointer input");
        return E_INVALIDARG;
    }
    const HRESULT hr = Prepare(url, true);
    WmaCodecTrace(5, "Debug: CReader::OpenURL. %s", source_.c_str());
    return hr;
}

// Works once per reader: nothing sets the state back to kReaderCreated, so a failed or closed
// reader cannot be opened again.
HRESULT CReader::SearchSyncHead() {
    if (state_.load() != kReaderCreated || !prepared_ || thread_.joinable()) return E_FAIL;
    // Must be set before the thread starts, because Deliver moves the state on to opened or failed
    // only if it finds kReaderOpening.
    state_ = kReaderOpening;
    if (url_) ReportText("Connecting...");
    thread_ = std::thread(&CReader::Deliver, this);

    std::unique_lock lock(mutex_);
    const auto wait = std::chrono::milliseconds(url_ ? kUrlOpenWaitMs : kFileOpenWaitMs);
    if (!changed_.wait_for(lock, wait, [&] { return opened_ || aborted_; })) {
        // Fail takes mutex_ itself and the mutex is not recursive, so the lock has to be released
        // first.
        lock.unlock();
        runtime_.Abort();  // the delivery thread gives up its open
        hrLast_ = E_TIMEOUT;
        WmaCodecTrace(1, "Error: CReader::WaitForEvent. Time out waiting for the event.");
        WmaCodecTrace(1, "Error: CReader::SearchSyncHead. WaitForEvent(hr=%#X)", unsigned(E_TIMEOUT));
        Fail(E_TIMEOUT);
        return E_TIMEOUT;
    }
    if (aborted_) hrLast_ = E_ABORT;
    const HRESULT hr = hrLast_.load();
    if (hr < 0) {
        state_ = kReaderFailed;
        WmaCodecTrace(1, "Error: CReader::SearchSyncHead. Open failed (hr=%#X).", unsigned(hr));
        return hr;
    }
    lock.unlock();

    // These fields are filled before Start can succeed in handing over to the delivery thread,
    // which reads wave_ only after it has seen startRequested_ under mutex_.
    const wmrt::MediaFacts& facts = runtime_.Facts();
    wave_.FormatTag = 1;
    wave_.Channels = uint16_t(facts.pcm.channels);
    wave_.SamplesPerSec = uint32_t(facts.pcm.sampleRate);
    wave_.BitsPerSample = uint16_t(facts.pcm.bitsPerSample);
    // For 16-bit stereo at 44100 Hz this gives 2 * 16 / 8 = 4 bytes per frame, and 176400 bytes
    // per second below.
    wave_.BlockAlign = uint16_t(wave_.Channels * wave_.BitsPerSample / 8);
    wave_.AvgBytesPerSec = wave_.BlockAlign * wave_.SamplesPerSec;
    wave_.Size = 0;
    // The duration is in 100 ns units, so 10000000 make a second; fractions are dropped, and 59.9
    // s is shown as 59.
    durationSecs_ = uint32_t(facts.duration / 10000000);
    seekable_ = facts.seekable;
    broadcast_ = facts.broadcast;
    return S_OK;
}

// Does not wait for the runtime to start. It sets the flag Deliver is waiting for; a failure of
// the actual start shows up later in the state and the report.
HRESULT CReader::Start() {
    if (!thread_.joinable()) {
        WmaCodecTrace(1, "Error: CReader::Start. m_pReader null");
        return E_UNEXPECTED;
    }
    std::lock_guard lock(mutex_);
    if (state_.load() != kReaderOpened) return E_UNEXPECTED;
    hrLast_ = S_OK;
    startRequested_ = true;
    state_ = kReaderStartRequested;
    changed_.notify_all();
    WmaCodecTrace(4, "Key: CReader::Start. Playing.......");
    return S_OK;
}

// Body of the delivery thread: open, wait for Start, then decode until the end, a failure, a stop
// or an abort. Leaving this function ends the thread, which still has to be joined by StopThread.
void CReader::Deliver() {
    HRESULT hr = runtime_.Open(source_, url_ ? kUrlOpenWaitMs : 0, 0);
    WmaCodecTrace(4, "Key: CReader::OnStatus. Opened the file ...");
    // A failed open is reported before the waiting open step learns of it: whoever sees the
    // failure returned has already had its report.
    if (hr < 0) {
        if (!url_) WmaCodecTrace(1, "code: CReader::OnStatus. Opened the file failed!code: %X", unsigned(hr));
        Fail(hr);
    }
    {
        std::lock_guard lock(mutex_);
        opened_ = true;
        // An abort has already stored E_ABORT, which the result of the interrupted open must not
        // replace.
        if (!aborted_) hrLast_ = hr;
        // Any other state means that Fail, a timeout or a close got there first, and that state
        // stays.
        if (state_.load() == kReaderOpening) state_ = hr < 0 ? kReaderFailed : kReaderOpened;
        changed_.notify_all();
    }
    if (hr < 0) return;
    {
        std::unique_lock lock(mutex_);
        // The source stays open here without decoding until Start is called. A media-information
        // query that never starts leaves through stop_ or aborted_.
        changed_.wait(lock, [&] { return startRequested_ || stop_ || aborted_; });
        if (stop_ || aborted_) return;
    }
    hr = runtime_.Start(start_, duration_);
    // A network source buffers first: what has arrived of its start buffer is the progress.
    bool buffering = url_;
    {
        std::lock_guard lock(mutex_);
        // Once a stop is requested, the closing state must not be overwritten by a delivering one.
        if (stop_) return;
        hrLast_ = hr;
        if (hr >= 0) state_ = buffering ? kReaderBuffering : kReaderDelivering;
    }
    WmaCodecTrace(4, "Key: CReader::OnStatus. Started the file ...");
    if (hr < 0) {
        Fail(hr);
        return;
    }
    if (buffering) ReportText("Buffering...");
    // At least 1, so a format with a zero byte rate cannot cause a division by zero below.
    const uint64_t bytesPerSecond = std::max<uint64_t>(wave_.AvgBytesPerSec, 1);
    uint64_t bufferedMs = 0;
    std::vector<uint8_t> pcm;
    for (;;) {
        hr = runtime_.Next(&pcm);
        if (hr < 0) {
            Fail(hr);
            return;
        }
        // Counted before the sample is offered, so the watchdog sees arriving data even while
        // OnSample waits for the engine.
        received_ += pcm.size();
        if (buffering && !pcm.empty()) {
            // Bytes become playing time: at 176400 bytes per second, a 17640-byte sample adds 100
            // ms. After 15 such samples the progress is 1500 * 100 / 3000 = 50 percent, and the
            // 30th ends the buffering. The percentage stops at 99.
            bufferedMs += pcm.size() * 1000 / bytesPerSecond;
            bufferPercent_ = int(std::min<uint64_t>(bufferedMs * 100 / kBufferMs, 99));
            if (bufferedMs >= uint64_t(kBufferMs)) {
                buffering = false;
                // Carries the decision out of the locked block, so the callback runs without
                // mutex_. If the state is no longer buffering, for instance after a stall failure,
                // nothing is reported.
                bool downloading = false;
                {
                    std::lock_guard lock(mutex_);
                    if (state_.load() == kReaderBuffering) {
                        state_ = kReaderDelivering;
                        downloading = true;
                    }
                }
                if (downloading) ReportText("Downloading...");
            }
        }
        // A successful read with no bytes marks the end of the source. The last sample may still
        // be in buffer_ at this point.
        if (pcm.empty()) {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            eof_ = true;
            state_ = kReaderEof;
            WmaCodecTrace(4, "Key: CReader::OnStatus. End of the file ...");
            return;
        }
        if (!OnSample(pcm)) return;
    }
}

// Puts one sample into the buffer, blocking while the engine still has bytes of the previous one.
// False tells Deliver to end the thread. Bytes beyond kSampleBufferSize are dropped with a trace.
bool CReader::OnSample(const std::vector<uint8_t>& pcm) {
    std::unique_lock lock(mutex_);
    if (stop_ || state_.load() == kReaderClosing) return false;
    // One sample in the buffer at a time: wait until the engine has taken the last one.
    changed_.wait(lock, [&] { return buffer_.empty() || stop_ || aborted_; });
    if (stop_ || aborted_) return false;
    const size_t n = std::min<size_t>(pcm.size(), kSampleBufferSize);
    buffer_.assign(pcm.begin(), pcm.begin() + n);
    if (n < pcm.size()) {
        WmaCodecTrace(2, "Warnning: CReader::OnSample. Stream out buffer overflow. need len:%d, written len:%u",
                      int(pcm.size()), unsigned(n));
    }
    return true;
}

// Never waits for data. With an empty buffer *written is left untouched, so the caller must preset
// it. The end state can be returned while PCM is still buffered, so a caller has to keep reading
// until nothing more comes.
int CReader::OutputSample(uint8_t* dest, uint32_t room, uint32_t* written) {
    std::unique_lock lock(mutex_);
    if (buffer_.empty()) {
        changed_.notify_all();
        // The progress report below calls foreign code, which must not run under mutex_.
        lock.unlock();
        RefreshBufferProgress();
        return state_.load();
    }
    const uint32_t n = std::min<uint32_t>(uint32_t(buffer_.size()), room);
    if (dest && n) std::memcpy(dest, buffer_.data(), n);
    // What did not fit in room moves to the front for the next call: with 10000 bytes buffered and
    // room for 4096, 5904 remain. The delivery thread is woken only once the buffer is empty.
    buffer_.erase(buffer_.begin(), buffer_.begin() + n);
    output_ += n;
    if (written) *written = n;
    if (buffer_.empty()) changed_.notify_all();
    // A failed reader keeps its failure; an ended one says so.
    if (eof_ && state_.load() != kReaderFailed) state_ = kReaderEof;
    return state_.load();
}

// Reports progress only for playback from the beginning. The exchange stores the new percentage
// and suppresses a repeat of the last one; that value is shared, so another reader's report also
// counts as the last.
void CReader::RefreshBufferProgress() {
    if (state_.load() != kReaderBuffering || start_ != 0) return;
    const int percent = bufferPercent_.load();
    if (g_lastBufferPercent.exchange(percent) == percent) return;
    const std::string text = "Buffering(" + std::to_string(percent) + "%)...";
    ReportText(text.c_str());
}

bool CReader::BufferEmpty() {
    std::lock_guard lock(mutex_);
    return buffer_.empty();
}

void CReader::FailStalled(const char* text) {
    {
        std::lock_guard lock(mutex_);
        eof_ = true;
        state_ = kReaderFailed;
        hrLast_ = wmrt::kServerTimeout;
        // Makes the delivery thread's own failure, which follows from the abort below, silent in
        // Fail, so this timeout code and text stay the reported ones.
        aborted_ = true;
        changed_.notify_all();
    }
    runtime_.Abort();
    ReportText(text);
    WmaCodecTrace(-1, "Error occured(Detailed content: %s) while converting file(%s)!", text, source_.c_str());
}

// Raises the flag under mutex_ so no wait misses it, then aborts the runtime to end a blocking
// open or read, and joins last. Must not run on the delivery thread, which cannot join itself; a
// report callback may be on that thread. A second call finds nothing to join.
void CReader::StopThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    runtime_.Abort();
    if (thread_.joinable()) thread_.join();
}

// Answers 1 when no source was ever set. PCM the engine has not taken is discarded, and the buffer
// is cleared only after the join, when nothing can refill it.
HRESULT CReader::Close() {
    if (!prepared_) return 1;
    state_ = kReaderClosing;
    StopThread();
    {
        std::lock_guard lock(mutex_);
        buffer_.clear();
        eof_ = false;
        state_ = kReaderClosed;
    }
    WmaCodecTrace(4, "Key: CReader::Close. ok");
    return S_OK;
}

// Neither joins the thread nor changes the state itself; the interrupted step does the latter
// where needed, and Close or the destructor still has to join.
void CReader::Abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        hrLast_ = E_ABORT;
        changed_.notify_all();
    }
    runtime_.Abort();
}

// Callers must not hold mutex_. A stop leaves everything as it is; an abort still leads to the
// failed state but keeps the code stored earlier. Otherwise the code is stored first, because
// ReportError reads it back from hrLast_.
void CReader::Fail(HRESULT code) {
    {
        std::lock_guard lock(mutex_);
        // A reader that is being closed or was aborted by a cancel fails silently.
        if (stop_) return;
        eof_ = true;
        state_ = kReaderFailed;
        if (aborted_) return;
        hrLast_ = code;
    }
    WmaCodecTrace(1, "code: CReader::OnStatus(Status: %d). !code: %X", 0, unsigned(code));
    ReportError();
}

// The report is freed on return, so the callback gets a pointer that is valid only during the
// call. Progress texts carry the current hrLast_ as their code too.
void CReader::ReportText(const char* text) {
    auto info = std::make_unique<CodeInfo>();
    info->Kind = 0;
    info->Code = hrLast_.load();
    CopyText(info->Text, sizeof info->Text, text);
    info->Source.TextLength = int32_t(source_.size());
    CopyText(info->Source.Text, sizeof info->Source.Text, source_);
    ReportCodeInfo(info.get());
}

void CReader::ReportError() {
    const HRESULT code = hrLast_.load();
    // A network source that stopped delivering is reported as the stall it is.
    const std::string text = code == wmrt::kServerTimeout ? "(Error code: TIMEOUT)" : ReaderErrorText(code);
    ReportText(text.c_str());
    WmaCodecTrace(-1, "Error occured(code: %d) while converting file(%s)!Detailed content: %s", int(code),
                  source_.c_str(), text.c_str());
}

// Needs a finished, successful open, since the tags come from the facts the runtime gathered.
// Texts are cut to their fields, and genre and track pass through ByteNumber, so a genre given as
// a name becomes 0.
HRESULT CReader::GetTagInfo(TagInfo* tags) {
    if (!tags) return E_INVALIDARG;
    if (!opened_ || hrLast_.load() < 0) return E_UNEXPECTED;
    const wmrt::Tags& t = runtime_.Facts().tags;
    CopyText(tags->Title, sizeof tags->Title, t.title);
    CopyText(tags->Author, sizeof tags->Author, t.author);
    CopyText(tags->Album, sizeof tags->Album, t.album);
    CopyText(tags->Year, sizeof tags->Year, t.year);
    CopyText(tags->Description, sizeof tags->Description, t.description);
    tags->GenreId = ByteNumber(t.genre);
    tags->Track = ByteNumber(t.track);
    CopyText(tags->Copyright, sizeof tags->Copyright, t.copyright);
    return S_OK;
}
