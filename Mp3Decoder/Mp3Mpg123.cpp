// The frame decoder operations over libmpg123.
//
// libmpg123 is a stream decoder: it buffers what it is fed and finds frames itself. To decode
// exactly one frame per call, this adapter reads the frame header itself, works out the frame's
// length, feeds libmpg123 exactly those bytes (read-ahead off, so it decodes the frame at once)
// and takes the one frame of samples that comes out. It also keeps count of the bit-reservoir
// bytes the previous frames left, so that a frame whose main data begins before the first byte
// it was given is reported as a main-data underflow.
//
// Decoding is gapless: an encoder's info frame at the start (Xing/Info with the LAME delay and
// padding) gives no samples, and the encoder delay at the start and the padding at the end are
// cut off, so a file decodes to the samples that were encoded. A frame may therefore give fewer
// samples than it holds, or none.
#include "Mp3FrameDecoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr uint32_t kDecoderMagic = 0x4d503344;  // "MP3D"

struct FrameHeader {
    int version = 0;          // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    bool crc = false;
    int bitrateKbps = 0;      // 0: free bitrate
    int sampleRate = 0;
    int padding = 0;
    int channels = 0;
    int samplesPerFrame = 0;
    int frameBytes = 0;       // 0 for a free-bitrate frame until its end is found
    int sideInfoBytes = 0;
    int maxReservoir = 0;
};

constexpr int kBitratesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
constexpr int kBitratesMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
constexpr int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Reads a Layer III frame header from 4 bytes; false when the bytes are not one.
bool ParseHeader(const uint8_t* p, FrameHeader* h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const int layerBits = (p[1] >> 1) & 3;    // 1 Layer III
    if (versionBits == 1 || layerBits != 1) return false;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (bitrateIndex == 15 || rateIndex == 3) return false;
    h->version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    h->crc = (p[1] & 1) == 0;
    h->bitrateKbps = h->version == 0 ? kBitratesMpeg1[bitrateIndex] : kBitratesMpeg2[bitrateIndex];
    h->sampleRate = kSampleRates[h->version][rateIndex];
    h->padding = (p[2] >> 1) & 1;
    h->channels = (p[3] >> 6) == 3 ? 1 : 2;
    h->samplesPerFrame = h->version == 0 ? 1152 : 576;
    if (h->version == 0) {
        h->sideInfoBytes = h->channels == 1 ? 17 : 32;
        h->maxReservoir = 511;
    } else {
        h->sideInfoBytes = h->channels == 1 ? 9 : 17;
        h->maxReservoir = 255;
    }
    h->frameBytes = h->bitrateKbps == 0
                        ? 0
                        : (h->samplesPerFrame / 8) * h->bitrateKbps * 1000 / h->sampleRate + h->padding;
    return true;
}

// Where a free-bitrate frame starting at data ends: the next header of the same stream, or 0.
int FindFreeFormatEnd(const uint8_t* data, int length, const FrameHeader& h) {
    const int first = 4 + (h.crc ? 2 : 0) + h.sideInfoBytes;
    for (int i = first; i + 4 <= length; ++i) {
        if (data[i] == data[0] && data[i + 1] == data[1] && (data[i + 2] & 0xFC) == (data[2] & 0xFC) &&
            (data[i + 3] >> 6) == (data[3] >> 6))
            return i;
    }
    return 0;
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The average bitrate a Xing (VBR) info frame records from its frame and byte counts; 0 when the
// frame is no Xing frame or lacks them. An Info frame (CBR) keeps its header's bitrate.
int XingAverageBitrate(const uint8_t* frame, int frameBytes, const FrameHeader& h) {
    const int at = 4 + (h.crc ? 2 : 0) + h.sideInfoBytes;
    if (at + 16 > frameBytes || std::memcmp(frame + at, "Xing", 4) != 0) return 0;
    const uint32_t flags = BigEndian32(frame + at + 4);
    if ((flags & 3) != 3) return 0;
    const uint32_t frames = BigEndian32(frame + at + 8);
    const uint32_t bytes = BigEndian32(frame + at + 12);
    if (frames == 0 || bytes == 0) return 0;
    return static_cast<int>(uint64_t{bytes} * 8 * uint64_t(h.sampleRate) / (uint64_t{frames} * uint64_t(h.samplesPerFrame)));
}

struct Decoder {
    uint32_t magic = kDecoderMagic;
    mpg123_handle* mh = nullptr;
    int reservoir = 0;         // main-data bytes the frames fed so far leave for the next one
    int freeFormatBytes = -1;  // frame size libmpg123 was opened with for a free-bitrate stream
    Mp3FrameInfo last{};

    ~Decoder() {
        magic = 0;
        if (mh) mpg123_delete(mh);
    }
};

bool OpenFeed(Decoder* d, long freeFormatSize) {
    mpg123_close(d->mh);
    if (mpg123_param(d->mh, MPG123_FREEFORMAT_SIZE, freeFormatSize, 0) != MPG123_OK) return false;
    return mpg123_open_feed(d->mh) == MPG123_OK;
}

bool SetUp(Decoder* d) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    d->mh = mpg123_new(nullptr, &err);
    if (!d->mh) return false;
    // Quiet; no look-ahead (every feed is one whole frame); gapless (the info frame and the
    // encoder's delay and padding give no samples).
    const long flags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_GAPLESS;
    if (mpg123_param(d->mh, MPG123_FLAGS, flags, 0) != MPG123_OK) return false;
    if (mpg123_format_none(d->mh) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        if (mpg123_format(d->mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
    return OpenFeed(d, -1);
}

// Feeds one whole frame and takes its samples; the number of bytes out, or -1.
long DecodeOneFrame(Decoder* d, const uint8_t* frame, int bytes, int16_t* pcm) {
    if (mpg123_feed(d->mh, frame, static_cast<size_t>(bytes)) != MPG123_OK) return -1;
    for (int tries = 0; tries < 4; ++tries) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t got = 0;
        const int rc = mpg123_decode_frame(d->mh, &num, &audio, &got);
        if (rc == MPG123_NEW_FORMAT) continue;
        // A whole frame taken without output: the info frame, or a frame the gapless cut removes.
        if (rc == MPG123_NEED_MORE) return 0;
        if (rc != MPG123_OK) return -1;
        const size_t n = std::min<size_t>(got, kMp3MaxFramePcmBytes);
        if (n) std::memcpy(pcm, audio, n);
        return static_cast<long>(n);
    }
    return -1;
}

}  // namespace

void* MP3InitDecoder() {
    std::unique_ptr<Decoder> d(new (std::nothrow) Decoder);
    if (!d || !SetUp(d.get())) return nullptr;
    return d.release();
}

void MP3FreeDecoder(void* handle) {
    if (IsBadDecoderHandle(handle)) return;
    std::unique_ptr<Decoder> d(static_cast<Decoder*>(handle));
}

int IsBadDecoderHandle(void* handle) {
    if (!handle) return 1;
    uint32_t magic = 0;
    std::memcpy(&magic, handle, sizeof magic);
    return magic != kDecoderMagic;
}

int MP3FindSyncWord(const uint8_t* data, int length) {
    if (!data) return -1;
    for (int i = 0; i + 1 < length; ++i)
        if (data[i] == 0xFF && data[i + 1] >= 0xE0) return i;
    return -1;
}

int MP3Decode(void* handle, const uint8_t** data, int* bytesLeft, int16_t* pcm) {
    if (IsBadDecoderHandle(handle) || !data || !*data || !bytesLeft || !pcm) return MP3_ERR_INVALID_ARGUMENT;
    auto* d = static_cast<Decoder*>(handle);
    const uint8_t* frame = *data;
    const int left = *bytesLeft;
    if (left < 4) return MP3_ERR_INDATA_UNDERFLOW;

    FrameHeader h;
    if (!ParseHeader(frame, &h)) return MP3_ERR_INVALID_FRAMEHEADER;
    int frameBytes = h.frameBytes;
    if (frameBytes == 0) {
        frameBytes = FindFreeFormatEnd(frame, left, h);
        // The last frame of a free-bitrate stream has no header after it: it has the stream's
        // frame size.
        if (frameBytes == 0 && d->freeFormatBytes > 0 && d->freeFormatBytes + 4 + h.padding <= left)
            frameBytes = d->freeFormatBytes + 4 + h.padding;
        if (frameBytes == 0) return MP3_ERR_FREE_BITRATE_SYNC;
        // libmpg123 takes a free-bitrate frame size (without header and padding) only when a
        // stream is opened; a new stream starts its reservoir empty.
        const int size = frameBytes - 4 - h.padding;
        if (size != d->freeFormatBytes) {
            if (!OpenFeed(d, size)) return MP3_ERR_INVALID_HUFFCODES;
            d->freeFormatBytes = size;
            d->reservoir = 0;
        }
    } else if (d->freeFormatBytes != -1) {
        if (!OpenFeed(d, -1)) return MP3_ERR_INVALID_HUFFCODES;
        d->freeFormatBytes = -1;
        d->reservoir = 0;
    }
    const int sideInfoAt = 4 + (h.crc ? 2 : 0);
    if (frameBytes < sideInfoAt + h.sideInfoBytes) return MP3_ERR_INVALID_FRAMEHEADER;
    if (frameBytes > left) return MP3_ERR_INDATA_UNDERFLOW;

    // main_data_begin: the first 9 (MPEG-1) or 8 (MPEG-2, 2.5) bits of the side information.
    const int mainDataBegin = h.version == 0 ? (frame[sideInfoAt] << 1) | (frame[sideInfoAt + 1] >> 7)
                                             : frame[sideInfoAt];
    const bool underflow = mainDataBegin > d->reservoir;
    const int mainDataBytes = frameBytes - sideInfoAt - h.sideInfoBytes;

    const long got = DecodeOneFrame(d, frame, frameBytes, pcm);
    *data += frameBytes;
    *bytesLeft -= frameBytes;
    if (got < 0) {
        // libmpg123 may keep part of a frame it refused; a fresh stream keeps the next frame
        // from being read together with it.
        OpenFeed(d, d->freeFormatBytes);
        d->reservoir = 0;
        return MP3_ERR_INVALID_HUFFCODES;
    }
    d->reservoir = std::min(d->reservoir + mainDataBytes, h.maxReservoir);
    if (underflow) return MP3_ERR_MAINDATA_UNDERFLOW;

    d->last.bitrate = h.bitrateKbps ? h.bitrateKbps * 1000
                                    : static_cast<int32_t>(int64_t{frameBytes} * 8 * h.sampleRate / h.samplesPerFrame);
    if (got == 0) {
        const int average = XingAverageBitrate(frame, frameBytes, h);
        if (average > 0) d->last.bitrate = average;
    }
    d->last.nChans = h.channels;
    d->last.samprate = h.sampleRate;
    d->last.bitsPerSample = 16;
    d->last.outputSamps = static_cast<int32_t>(got / 2);
    d->last.layer = 3;
    d->last.version = h.version;
    return MP3_OK;
}

void MP3GetLastFrameInfo(void* handle, Mp3FrameInfo* info) {
    if (!info) return;
    if (IsBadDecoderHandle(handle) || static_cast<Decoder*>(handle)->last.layer != 3) {
        *info = Mp3FrameInfo{};
        return;
    }
    *info = static_cast<Decoder*>(handle)->last;
}
