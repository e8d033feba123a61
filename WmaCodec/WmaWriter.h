// The encoding side of the Windows Media plug-in: a writer that turns 16-bit PCM into a Windows
// Media audio file at one of the runtime's audio bitrates, with the job's tags in its header.
// The runtime writes the file itself; the writer keeps no encoded output for the engine.
#pragma once

#include "CodecApi.h"
#include "WmaReader.h"
#include "WmRuntime.h"

#include <cstdint>
#include <string>

enum WriterState : int { kWriterNotReady = 0, kWriterReady = 1, kWriterWriting = 2 };

class CWriter {
public:
    // `bitrateKbps`: the bitrate of the chosen profile (32, 48, 64, 96 or 128).
    explicit CWriter(int bitrateKbps);
    ~CWriter();
    CWriter(const CWriter&) = delete;
    CWriter& operator=(const CWriter&) = delete;

    // The input format from the CodecSet media format, the tags, the output path: creates the
    // file with its header.
    HRESULT Open(const CodecSet* format, const char* path, const TagInfo* tags);
    // Takes `frames` whole frames of interleaved 16-bit PCM.
    HRESULT AppendSamples(uint32_t frames, const uint8_t* data);
    // Completes the file; the writer takes no more samples.
    void StopWriting();
    void Shutdown();

    int State() const { return state_; }
    uint32_t FrameBytes() const { return uint32_t(bitsPerSample_) * channels_ / 8; }
    int Channels() const { return int(channels_); }
    uint64_t FramesWritten() const { return framesWritten_; }
    int64_t SampleTime() const { return sampleTime_; }
    const std::string& ErrorText() const { return errorText_; }

private:
    HRESULT AppendAudioDummy();
    HRESULT AppendAudioFrameFirstTime(uint32_t frames, const uint8_t* data);
    HRESULT AppendAudioFrameUsual(uint32_t frames, const uint8_t* data);
    HRESULT Failure(const char* text);

    wmrt::Writer runtime_;
    int bitrateKbps_;
    std::string path_;
    std::string errorText_;
    uint64_t framesWritten_ = 0;
    int64_t sampleTime_ = 0;  // 100 ns
    TagInfo tags_{};
    int state_ = kWriterNotReady;
    uint32_t sampleRate_ = 0;
    uint16_t bitsPerSample_ = 0;
    uint32_t channels_ = 0;
};
