// The Windows Media runtime of this platform, over FFmpeg.
//
// `Reader` opens a local file or a network source (http://, https://, mmsh://, mmst://; an
// mms:// address is tried as mmsh:// and then as mmst://), reports the stream's facts, and
// decodes its first audio stream to interleaved 16-bit PCM at the stream's own rate and channel
// count, from a start position for a duration. `Writer` encodes interleaved 16-bit PCM into an
// ASF file with Windows Media Audio 2 at a bitrate and with the given tags.
//
// Results are the HRESULT-style codes of the Windows Media runtime (0 success, negative
// failure), so that callers report them the way they always have.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wmrt {

using Result = int32_t;

// The codes this layer answers.
constexpr Result kOk = 0;
constexpr Result kFail = int32_t(0x80004005);              // E_FAIL
constexpr Result kAborted = int32_t(0x80004004);           // E_ABORT
constexpr Result kUnexpected = int32_t(0x8000FFFF);        // E_UNEXPECTED: no audio stream
constexpr Result kOutOfMemory = int32_t(0x8007000E);       // E_OUTOFMEMORY
constexpr Result kFileNotFound = int32_t(0x80070002);
constexpr Result kAccessDenied = int32_t(0x80070005);
constexpr Result kOpenTimeout = int32_t(0x80070102);       // the open did not finish in time
constexpr Result kCannotConnect = int32_t(0xC00D0006);
constexpr Result kNoParser = int32_t(0xC00D000B);          // not a media file this layer reads
constexpr Result kServerTimeout = int32_t(0xC00D0013);     // no data for the stall time
constexpr Result kNetworkRead = int32_t(0xC00D0015);
constexpr Result kFileWrite = int32_t(0xC00D0018);
constexpr Result kFileRead = int32_t(0xC00D0019);
constexpr Result kCorruptData = int32_t(0xC00D002F);
constexpr Result kServerDenied = int32_t(0xC00D2EFB);
constexpr Result kProtocolNotSupported = int32_t(0xC00D2EE0);

// The header facts of the tags, as UTF-8 texts.
struct Tags {
    std::string title, author, album, year, description, genre, track, copyright;
};

struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 16;
};

struct MediaFacts {
    PcmFormat pcm;              // what Next() delivers
    int64_t duration = 0;       // 100 ns; 0 when unknown (a live stream)
    bool seekable = false;
    bool broadcast = false;     // a live stream without a known duration
    bool hasVideo = false;
    Tags tags;
};

class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens `source` and finds its first audio stream. A network open that takes longer than
    // `openTimeoutMs` fails with kOpenTimeout; later network reads that get no data for
    // `stallTimeoutMs` fail with kServerTimeout.
    Result Open(const std::string& source, int openTimeoutMs, int stallTimeoutMs);
    const MediaFacts& Facts() const { return facts_; }

    // Delivers from `start` (100 ns) and ends the delivery after `duration` (100 ns, 0: to the
    // end). Both cuts are exact to the sample; the part before the start is decoded and dropped.
    Result Start(int64_t start, int64_t duration);

    // The next decoded PCM, appended to `pcm` after clearing it. kOk with no bytes is the end.
    Result Next(std::vector<uint8_t>* pcm);

    // Makes a blocking Open or Next on another thread return kAborted; safe from any thread.
    void Abort() { aborted_.store(true); }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> aborted_{false};
    MediaFacts facts_;
};

class Writer {
public:
    Writer();
    ~Writer();  // an unfinished file is finished
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the file at `path` (an existing one is replaced) for `format` (16-bit PCM, 1 or 2
    // channels) at `bitrateKbps`, with `tags` in its header.
    Result Open(const std::string& path, PcmFormat format, int bitrateKbps, const Tags& tags);
    // Encodes `frames` interleaved frames.
    Result Write(const uint8_t* pcm, size_t frames);
    // Flushes the encoder and completes the file (its header and index). Idempotent.
    Result Finish();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wmrt
