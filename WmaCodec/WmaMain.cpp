/*
 * Runs the readers and writers behind the plug-in's entry points. A reader is created and opened,
 * put in the table of live readers, moved on one step by each decode call, and taken out of the
 * table before it is deleted. That table, under one lock, lets a cancel or the stall watchdog
 * reach readers from another thread. A media query uses a short-lived reader of its own, published
 * in the same table. Writers are not in the table: they take whole PCM frames until they are
 * stopped and destroyed.
 */
#include "WmaMain.h"

#include "WmaTrace.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace {

constexpr const char* kSourceName = "WmaMain";

// The live readers and the reader of a running media-information query. The lock guards the
// slots and the query's pointer, so a reader is never aborted while it is being deleted; an
// abort runs under it, which is safe because CReader::Abort never waits.
struct LiveReaderTable {
    std::mutex lock;
    CReader* slots[kLiveReaderSlots] = {};
    CReader* mediaInfoReader = nullptr;
};
LiveReaderTable g_live;

// The stall watchdog's timers: every decoding reader has one from its creation to its end. Each
// timer ticks every 10 ms into one shared counter, and every kWatchTicks-th count looks at the
// readers (McDataPumpOutWatch_Timer). One thread does the ticking of all timers.
constexpr auto kWatchTickPeriod = std::chrono::milliseconds(10);
// One timer reaches this in 72000 x 10 ms = 720 seconds. Each timer adds to the same counter, so
// two timers bring a look every 360 seconds.
constexpr uint64_t kWatchTicks = 72000;

class WatchTimers {
public:
    // The thread has to be joined before its std::thread member is destroyed, otherwise the
    // program is terminated.
    ~WatchTimers() { StopThread(); }

    void Start() {
        std::lock_guard life(lifecycle_);
        {
            std::lock_guard guard(lock_);
            ++timers_;
        }
        if (!thread_.joinable()) {
            stop_ = false;
            thread_ = std::thread(&WatchTimers::Run, this);
        }
    }

    // The last timer stops the thread and waits for it. A caller must not hold g_live.lock,
    // because the thread may be waiting for that lock in McDataPumpOutWatch_Timer and the join
    // would not end.
    void Kill() {
        std::lock_guard life(lifecycle_);
        bool last = false;
        {
            std::lock_guard guard(lock_);
            if (timers_ > 0) --timers_;
            last = timers_ == 0;
        }
        if (last) StopThreadLocked();
    }

private:
    void StopThread() {
        std::lock_guard life(lifecycle_);
        StopThreadLocked();
    }
    void StopThreadLocked() {
        {
            // Set under the lock, so the change cannot fall between the thread's test of stop_ and
            // its wait, where the wake-up would be lost. The lock is released before the join, as
            // the thread needs it to leave its wait.
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void Run() {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock guard(lock_);
        for (;;) {
            // Steps from the previous deadline, not from now, so late wake-ups do not add up.
            next += kWatchTickPeriod;
            if (wake_.wait_until(guard, next, [&] { return stop_; })) return;
            const uint64_t before = count_;
            count_ += uint64_t(timers_);
            // The counter can step over a multiple of kWatchTicks, so the quotients are compared:
            // 71999 plus 2 timers is 72001, and 0 becomes 1.
            if (count_ / kWatchTicks != before / kWatchTicks) {
                // The look takes g_live.lock and may last; lock_ is free meanwhile for Start and
                // Kill.
                guard.unlock();
                McDataPumpOutWatch_Timer();
                guard.lock();
            }
        }
    }

    std::mutex lifecycle_;  // Start and Kill, so a thread is never started while one is joined
    std::mutex lock_;
    std::condition_variable wake_;
    int timers_ = 0;
    uint64_t count_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
WatchTimers g_watchTimers;

void SetMediaInfoReader(CReader* reader) {
    std::lock_guard guard(g_live.lock);
    g_live.mediaInfoReader = reader;
}

// The results after which an mms address is tried again over http.
bool IsProtocolRefusal(HRESULT hr) {
    const uint32_t code = uint32_t(hr);
    return code == 0xC00D2EE0 || code == 0xC00D2EFA || code == 0xC00D0033 || code == 0xC00D0032;
}

bool StartsWithMms(const char* text) {
    return strncasecmp(text, "mms://", 6) == 0;
}

struct MediaInfo {
    WaveFormatEx format{};
    uint32_t durationSecs = 0;
    TagInfo tags{};
    int32_t isUrl = 0;
    int32_t seekable = 0;
};

// Opens `source`, reads format, tags, duration and seekability, and closes it again. A failure to
// read the tags fails the whole query.
HRESULT QueryMediaInfo(const char* source, MediaInfo* out) {
    auto reader = std::unique_ptr<CReader>(new (std::nothrow) CReader());
    if (!reader) return E_FAIL;
    SetMediaInfoReader(reader.get());
    HRESULT hr;
    if (reader->IsURL(source)) {
        out->isUrl = 1;
        hr = reader->OpenURL(source);
    } else {
        out->isUrl = 0;
        hr = reader->Open(source);
    }
    if (hr == S_OK) {
        hr = reader->SearchSyncHead();
        if (hr == S_OK) {
            out->format = reader->WaveFormat();
            hr = reader->GetTagInfo(&out->tags);
            out->durationSecs = reader->DurationSecs();
            // A network source with ".wmv" in its address is reported as not seekable, whatever
            // the reader says.
            out->seekable = (out->isUrl && std::strstr(source, ".wmv")) ? 0 : reader->Seekable();
        }
        reader->Close();
    }
    // Must come before the return, where the reader is deleted; a cancel or the watchdog could
    // otherwise use a dead pointer.
    SetMediaInfoReader(nullptr);
    return hr;
}

}  // namespace

CReader* Cpp_WmaDec_Create(const CodecSet* format, const char* source, int64_t start, int64_t duration, int* err) {
    if (!err) return nullptr;
    if (!format || !source) {
        *err = CODEC_INVALID_PARAM;
        return nullptr;
    }
    auto reader = std::unique_ptr<CReader>(new (std::nothrow) CReader(start, duration));
    if (!reader) {
        *err = CODEC_NO_MEMORY;
        return nullptr;
    }
    const HRESULT hr = reader->IsURL(source) ? reader->OpenURL(source) : reader->Open(source);
    if (hr != S_OK) {
        *err = CODEC_INIT_FAILED;
        return nullptr;
    }
    // Started only for a reader that opened; Cpp_WmaDec_Destroy makes the matching Kill.
    g_watchTimers.Start();
    {
        std::lock_guard guard(g_live.lock);
        for (CReader*& slot : g_live.slots) {
            if (!slot) {
                slot = reader.get();
                break;
            }
        }
    }
    return reader.release();
}

void Cpp_WmaDec_Destroy(CReader* reader) {
    if (!reader) return;
    reader->Close();
    {
        std::lock_guard guard(g_live.lock);
        for (CReader*& slot : g_live.slots) {
            if (slot == reader) slot = nullptr;
        }
    }
    // Called after the table's lock is released, since the last Kill joins the thread that takes
    // that lock.
    g_watchTimers.Kill();
    delete reader;
}

void McDataPumpOutWatch_Timer() {
    std::lock_guard guard(g_live.lock);
    if (CReader* info = g_live.mediaInfoReader) {
        const uint64_t received = info->Received();
        // The query's reader is judged alone: it fails when its byte count has not moved since the
        // last look, it is not at its end and its buffer is empty.
        if (received == info->receivedSeen && info->State() != kReaderEof && info->BufferEmpty()) {
            WmaCodecTrace(2, "(McDataPumpOutWatch_Timer): No data write since last time. Sum: %u", unsigned(received));
            info->FailStalled("(code: TIMEOUT)");
        }
        info->receivedSeen = received;
    }
    // The live readers fail only when none of them received anything since the last look: one
    // that still delivers shows the network (or the machine) is not at fault.
    bool anyLive = false, allStalled = true;
    for (CReader* slot : g_live.slots) {
        if (!slot) continue;
        anyLive = true;
        const uint64_t received = slot->Received();
        if (received != slot->receivedSeen) allStalled = false;
        // Updated for each live reader, also when another still delivers, so the next look
        // compares against this one.
        slot->receivedSeen = received;
    }
    if (!anyLive || !allStalled) return;
    for (CReader* slot : g_live.slots) {
        if (!slot) continue;
        // Readers at their end, failed or closing are left alone.
        const int state = slot->State();
        const bool waiting = state < kReaderClosing || state == kReaderBuffering;
        // A reader with data left in its buffer can still deliver output and is spared.
        if (waiting && slot->BufferEmpty()) slot->FailStalled("(Error code: TIMEOUT)");
    }
}

// Compares addresses without using the reader, so it can be asked about one that has been deleted.
bool WmaDecIsLive(const CReader* reader) {
    std::lock_guard guard(g_live.lock);
    for (CReader* slot : g_live.slots) {
        if (slot && slot == reader) return true;
    }
    return false;
}

// Moves the reader on by one step per call: a created one looks for the header, an opened one is
// started, and later states deliver samples. `written` is set only by that last step, and `code`
// only on an error.
int Cpp_WmaDec_Decode(CReader* reader, uint8_t* dest, uint32_t room, uint32_t* written, int32_t* code) {
    if (!reader) return kDecodeStatusError;
    switch (reader->State()) {
    case kReaderCreated:
        if (reader->SearchSyncHead() == S_OK) return kDecodeStatusOpening;
        if (code) *code = reader->LastResult();
        return kDecodeStatusError;
    case kReaderOpening:
        return kDecodeStatusOpening;
    case kReaderOpened:
        if (reader->Start() == S_OK) return kDecodeStatusStarted;
        if (code) *code = reader->LastResult();
        return kDecodeStatusError;
    case kReaderFailed:
        if (code) *code = reader->LastResult();
        return kDecodeStatusError;
    default: {
        const int status = reader->OutputSample(dest, room, written);
        if (status == kDecodeStatusError && code) *code = reader->LastResult();
        return status;
    }
    }
}

void Cpp_WmaDec_End(CReader*) { WmaCodecTrace(5, "Cpp_WmaDec_End enter. %s(%u)", kSourceName, __LINE__); }

void Cpp_WmaDec_AbortAll() {
    std::lock_guard guard(g_live.lock);
    if (g_live.mediaInfoReader) g_live.mediaInfoReader->Abort();
    for (CReader* slot : g_live.slots) {
        if (slot) slot->Abort();
    }
}

// Returns 1 on success and 0 otherwise; the outputs are filled only on success.
int WmaDec_GetMediaInfo(char* source, WaveFormatEx* format, uint32_t* durationSecs, TagInfo* tags, int32_t* isUrl,
                        int32_t* seekable) {
    if (!source || !format || !durationSecs || !tags || !isUrl || !seekable) return 0;
    MediaInfo info;
    HRESULT hr = QueryMediaInfo(source, &info);
    std::string retried;
    if (hr != S_OK && StartsWithMms(source) && IsProtocolRefusal(hr)) {
        retried = std::string("http") + (source + 3);
        if (retried.size() >= QEL_TEXT_SIZE) return 0;
        // Drops what the first attempt left, so the second starts from zeroed fields.
        info = MediaInfo{};
        hr = QueryMediaInfo(retried.c_str(), &info);
        if (hr != S_OK) return 0;
        std::memcpy(source, retried.c_str(), retried.size() + 1);
    }
    if (hr != S_OK) return 0;
    *format = info.format;
    *durationSecs = info.durationSecs;
    std::memcpy(tags, &info.tags, sizeof *tags);
    *isUrl = info.isUrl;
    *seekable = info.seekable;
    return 1;
}

// Other rates fall to 128, lower and higher ones alike: 80 and 192 both give 128.
int GetWmSystemProfile(int kbps) {
    switch (kbps) {
    case 32:
    case 48:
    case 64:
    case 96:
        return kbps;
    default:
        return 128;
    }
}

CWriter* Cpp_WmaEnc_Create(const CodecSet* set, const char* path, int* err) {
    if (!err) return nullptr;
    if (!set || !path) {
        *err = CODEC_INVALID_PARAM;
        return nullptr;
    }
    auto writer = std::unique_ptr<CWriter>(new (std::nothrow) CWriter(GetWmSystemProfile(set->Bitrate)));
    if (!writer) {
        *err = CODEC_NO_MEMORY;
        return nullptr;
    }
    const TagInfo* tags = set->Tags;
    if (writer->Open(set, path, tags) != S_OK) {
        *err = CODEC_INIT_FAILED;
        return nullptr;
    }
    return writer.release();
}

void Cpp_WmaEnc_Destroy(CWriter* writer) {
    if (!writer) return;
    writer->Shutdown();
    delete writer;
}

// Takes whole frames only: with 4-byte frames, 1003 bytes are 250 frames, 1000 bytes are reported
// as taken and 3 stay with the caller. A frame size of 0 is refused before the division.
int WmaEnc_SampleIn(CWriter* writer, const uint8_t* data, uint32_t length, uint32_t* taken) {
    if (!writer) return 0;
    const uint32_t frame = writer->FrameBytes();
    if (frame == 0) {
        if (taken) *taken = 0;
        return 0;
    }
    const uint32_t frames = length / frame;
    if (writer->AppendSamples(frames, data) == S_OK) {
        if (taken) *taken = frames * frame;
        return 1;
    }
    if (taken) *taken = 0;
    return 0;
}

int Cpp_WmaEnc_ReadOut(CWriter*, uint8_t*, uint32_t, int32_t*, uint32_t* written) {
    // The runtime writes the file itself: there is never encoded output to hand on.
    if (written) *written = 0;
    return 5;
}

// Ends the writing but keeps the writer, which Cpp_WmaEnc_Destroy shuts down and deletes.
void Cpp_WmaEnc_End(CWriter* writer) {
    if (!writer) return;
    writer->StopWriting();
    WmaCodecTrace(5, "Cpp_WmaEnc_End enter. %s(%u)", kSourceName, __LINE__);
}
