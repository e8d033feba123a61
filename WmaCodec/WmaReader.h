// The decoding side of the Windows Media plug-in: a reader that opens a Windows Media file or
// network source and hands its 16-bit PCM to the engine's decoder core piece by piece.
//
// A delivery thread of the reader plays the part of the runtime: it opens the source, reports
// the open, and after the start decodes and offers one decoded sample at a time; the engine's
// decoder task takes the PCM with OutputSample. The delivery thread waits until everything it
// offered has been taken, so a sample is never overwritten, and the engine never waits for the
// network: OutputSample answers at once when nothing is buffered.
#pragma once

#include "CodecApi.h"
#include "WmRuntime.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = int32_t(0x80004005);
constexpr HRESULT E_ABORT = int32_t(0x80004004);
constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFF);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
constexpr HRESULT E_TIMEOUT = int32_t(0x80070102);

// The audio format the reader reports (the PCM it delivers), 18 bytes.
#pragma pack(push, 1)
struct WaveFormatEx {
    uint16_t FormatTag;       // 1: PCM
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint32_t AvgBytesPerSec;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
    uint16_t Size;            // bytes of extra format data: 0
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

// Reader states.
enum ReaderState : int {
    kReaderCreated = 0,
    kReaderOpening = 1,
    kReaderOpened = 2,
    kReaderStartRequested = 3,
    kReaderDelivering = 4,
    kReaderClosing = 5,
    kReaderStopped = 6,
    kReaderClosed = 7,
    kReaderEof = 8,
    kReaderBuffering = 9,
    kReaderFailed = 10,
};

// Sends a report to the registered information callback (when there is one).
void ReportCodeInfo(CodeInfo* info);
void WmaSetInfoReport(CodecInfoReportCallBack callback);

// The text the user sees for a runtime code.
std::string ReaderErrorText(HRESULT code);

class CReader {
public:
    // For the media-information query: from the start, to the end.
    CReader();
    // For decoding: start position and play duration in 100 ns (0 and 0: all of it).
    CReader(int64_t start, int64_t duration);
    ~CReader();
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    // 1 when `text` names a network source (it contains "://" and is none of the device
    // addresses); also remembered as the reader's URL flag.
    int IsURL(const char* text);
    HRESULT Open(const char* path);
    HRESULT OpenURL(const char* url);
    // Opens the source and waits for the open (3 s for a file, 360 s for a URL).
    HRESULT SearchSyncHead();
    HRESULT Start();
    // Copies buffered PCM (at most `room` bytes) to `dest`; answers the reader state.
    int OutputSample(uint8_t* dest, uint32_t room, uint32_t* written);
    HRESULT Close();
    // Ends every wait of the reader at once (also a blocking network open or read).
    void Abort();
    HRESULT GetTagInfo(TagInfo* tags);

    int State() const { return state_.load(); }
    HRESULT LastResult() const { return hrLast_.load(); }
    const WaveFormatEx& WaveFormat() const { return wave_; }
    uint32_t DurationSecs() const { return durationSecs_; }
    bool Seekable() const { return seekable_; }
    bool Broadcast() const { return broadcast_; }
    bool URL() const { return url_; }
    const std::string& Source() const { return source_; }

    // The capacity of the PCM buffer.
    static constexpr uint32_t kSampleBufferSize = 131070;
    // Open waits (a network source that then stops delivering is failed by the watchdog).
    static constexpr int kFileOpenWaitMs = 3000;
    static constexpr int kUrlOpenWaitMs = 360000;
    // A network source is buffering ("Buffering...", "Buffering(N%)...") until this much of its
    // audio has arrived, then downloading ("Downloading...").
    static constexpr int kBufferMs = 3000;

    // The watchdog's look at the reader: bytes of PCM received from the runtime so far, and
    // whether its sample buffer is empty.
    uint64_t Received() const { return received_.load(); }
    bool BufferEmpty();
    // The watchdog's last look at Received() (1 at creation, as no count is).
    uint64_t receivedSeen = 1;
    // Fails the reader for a stall: state 10, every wait ended, and the TIMEOUT report with
    // `text` ("(code: " or "(Error code: " before "TIMEOUT)").
    void FailStalled(const char* text);

private:
    HRESULT Prepare(const char* source, bool url);
    void Deliver();                            // the delivery thread
    bool OnSample(const std::vector<uint8_t>& pcm);
    void Fail(HRESULT code);                   // state 10 with the code reported
    void ReportError();
    void ReportText(const char* text);
    void RefreshBufferProgress();
    void StopThread();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<int> state_{kReaderCreated};
    std::atomic<HRESULT> hrLast_{S_OK};
    bool eof_ = false;
    bool startRequested_ = false;
    bool stop_ = false;
    bool aborted_ = false;
    bool opened_ = false;                      // the delivery thread finished its open
    std::vector<uint8_t> buffer_;              // decoded PCM waiting for the engine
    uint64_t output_ = 0;                      // PCM bytes handed to the engine
    std::atomic<uint64_t> received_{0};        // PCM bytes the runtime delivered
    std::atomic<int> bufferPercent_{0};        // how full the start buffer of a network source is

    wmrt::Reader runtime_;
    std::thread thread_;
    std::string source_;
    bool prepared_ = false;
    bool url_ = false;
    int64_t start_ = 0;
    int64_t duration_ = 0;
    WaveFormatEx wave_{};
    uint32_t durationSecs_ = 0;
    bool seekable_ = false;
    bool broadcast_ = false;
};
