// The FFmpeg side of the Windows Media runtime: a library of its own (libwmruntime_ffmpeg.so),
// loaded by the runtime's front (WmRuntime.cpp) the first time a reader or a writer opens.
#include "WmRuntimeBackend.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>

namespace wmrt {
namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool IsNetwork(const std::string& source) { return source.find("://") != std::string::npos; }

// FFmpeg's error codes as the runtime's; `network` tells a network read from a file read.
Result FromAv(int error, bool network) {
    switch (error) {
    case AVERROR(ENOENT):
    case AVERROR_HTTP_NOT_FOUND:
        return kFileNotFound;
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return kAccessDenied;
    case AVERROR(ENOMEM):
        return kOutOfMemory;
    case AVERROR_PROTOCOL_NOT_FOUND:
        return kProtocolNotSupported;
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(ECONNRESET):
        return kCannotConnect;
    case AVERROR(ETIMEDOUT):
        return kServerTimeout;
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return kServerDenied;
    case AVERROR_INVALIDDATA:
        return kCorruptData;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_DECODER_NOT_FOUND:
        return kNoParser;
    default:
        return network ? kNetworkRead : kFileRead;
    }
}

}  // namespace

// ------------------------------------------------------------------ reader

struct FfReader {
    explicit FfReader(const std::atomic<bool>* abortFlag) : aborted(abortFlag) {}
    // FFmpeg's interrupt callback holds this object's address and the destructor frees the raw
    // pointers, so a copy would free everything twice and leave the callback aimed at the wrong
    // object.
    FfReader(const FfReader&) = delete;
    FfReader& operator=(const FfReader&) = delete;

    Result Open(const std::string& source, int openTimeoutMs, int stallTimeoutMs, MediaFacts& facts_);
    Result Start(int64_t start, int64_t duration);
    Result Next(std::vector<uint8_t>* pcm);

    // Not owned. FFmpeg can read it through Interrupt during a blocking call, so it has to outlive
    // the reader.
    const std::atomic<bool>* aborted;
    int64_t deadlineMs = 0;  // while opening; 0: none
    // An abort and an expired deadline both come back from FFmpeg as AVERROR_EXIT; this flag tells
    // Failure which one it was.
    bool timedOut = false;
    bool network = false;

    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* convert = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int outChannels = 0;

    // Positions count samples per channel from the first decoded sample, not bytes and not
    // container time stamps.
    int64_t startSample = 0;
    int64_t endSample = -1;  // exclusive; -1: no end
    int64_t nextSample = 0;  // position of the next decoded sample
    bool started = false;
    bool flushed = false;

    // These calls all accept null pointers, so a reader whose Open stopped halfway is released the
    // same way as a complete one.
    ~FfReader() {
        swr_free(&convert);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // FFmpeg polls this while it waits for I/O, and a nonzero return makes the blocked call give
    // up. Once Open has cleared deadlineMs, only the abort flag can interrupt.
    static int Interrupt(void* opaque) {
        auto* self = static_cast<FfReader*>(opaque);
        if (self->aborted->load()) return 1;
        if (self->deadlineMs != 0 && NowMs() > self->deadlineMs) {
            self->timedOut = true;
            return 1;
        }
        return 0;
    }

    // The abort flag is looked at first, since an interrupted call can also surface as some other
    // error code, which would then be reported as a network or file failure.
    Result Failure(int error) const {
        if (aborted->load()) return kAborted;
        if (error == AVERROR_EXIT && timedOut) return kOpenTimeout;
        return FromAv(error, network);
    }

    Result OpenOne(const std::string& url, int stallTimeoutMs) {
        avformat_close_input(&format);
        format = avformat_alloc_context();
        if (!format) return kOutOfMemory;
        // Installed before avformat_open_input, which already does blocking network I/O; set
        // later, neither the abort nor the deadline could end the connection attempt.
        format->interrupt_callback = {&FfReader::Interrupt, this};
        AVDictionary* options = nullptr;
        if (network && stallTimeoutMs > 0) {
            // The option is in microseconds, so 30000 ms becomes 30000000. The value is widened
            // before the multiplication because an int would overflow from 2147484 ms up.
            av_dict_set_int(&options, "rw_timeout", int64_t(stallTimeoutMs) * 1000, 0);
        }
        const int rc = avformat_open_input(&format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) return Failure(rc);  // the context is freed by the failed open
        return kOk;
    }
};

Result FfReader::Open(const std::string& source, int openTimeoutMs, int stallTimeoutMs, MediaFacts& facts_) {
    FfReader& m = *this;
    m.network = IsNetwork(source);
    // One deadline spans all candidate addresses and the probing of the streams, so the second
    // address gets only the time the first one left over.
    m.deadlineMs = m.network && openTimeoutMs > 0 ? NowMs() + openTimeoutMs : 0;
    m.timedOut = false;

    // An mms address names either transport; the HTTP-based one is tried first.
    std::vector<std::string> candidates;
    if (StartsWithNoCase(source, "mms://")) {
        candidates = {"mmsh://" + source.substr(6), "mmst://" + source.substr(6)};
    } else {
        candidates = {source};
    }
    Result result = kFail;
    for (const std::string& url : candidates) {
        result = m.OpenOne(url, stallTimeoutMs);
        // An abort or an expired deadline would stop the next address too, so the loop ends there.
        // After other errors the next address is tried, and the last error is the one reported.
        if (result == kOk || result == kAborted || result == kOpenTimeout) break;
    }
    if (result != kOk) return result;

    int rc = avformat_find_stream_info(m.format, nullptr);
    if (rc < 0) return m.Failure(rc);
    // From here on reads are bounded by rw_timeout and the abort flag. A deadline left in place
    // would cut off reading as soon as the opening time had run out.
    m.deadlineMs = 0;

    const AVCodec* codec = nullptr;
    rc = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (rc == AVERROR_STREAM_NOT_FOUND) return kUnexpected;
    if (rc < 0) return m.Failure(rc);
    m.stream = rc;
    m.decoder = avcodec_alloc_context3(codec);
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
    if (!m.decoder || !m.packet || !m.frame) return kOutOfMemory;
    rc = avcodec_parameters_to_context(m.decoder, m.format->streams[m.stream]->codecpar);
    if (rc >= 0) rc = avcodec_open2(m.decoder, codec, nullptr);
    if (rc < 0) return m.Failure(rc);

    // 16-bit PCM at the stream's rate; more than two channels are mixed down to two.
    const int inChannels = m.decoder->ch_layout.nb_channels;
    m.outChannels = inChannels >= 2 ? 2 : 1;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, m.outChannels);
    AVChannelLayout inLayout;
    // Some streams carry a channel count without speaker positions. The converter needs positions
    // to mix down, so the default layout for that count is used.
    if (m.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, inChannels);
    } else {
        av_channel_layout_copy(&inLayout, &m.decoder->ch_layout);
    }
    rc = swr_alloc_set_opts2(&m.convert, &outLayout, AV_SAMPLE_FMT_S16, m.decoder->sample_rate, &inLayout,
                             m.decoder->sample_fmt, m.decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || swr_init(m.convert) < 0) return kFail;

    facts_ = MediaFacts{};
    facts_.pcm = PcmFormat{m.decoder->sample_rate, m.outChannels, 16};
    if (m.format->duration != AV_NOPTS_VALUE && m.format->duration > 0) {
        facts_.duration = m.format->duration * 10;  // microseconds to 100 ns
    }
    // A missing or zero length marks the source as a broadcast, and such a source is not reported
    // as seekable either, whatever its I/O layer can do.
    facts_.broadcast = facts_.duration == 0;
    facts_.seekable = facts_.duration != 0 && m.format->pb && (m.format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    for (unsigned i = 0; i < m.format->nb_streams; ++i) {
        if (m.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) facts_.hasVideo = true;
    }
    auto tag = [&](std::initializer_list<const char*> keys) -> std::string {
        // The first key present wins, even with an empty value: a file with both "WM/Year" and
        // "date" yields "WM/Year". Only the container's metadata is searched, not that of its
        // streams.
        for (const char* key : keys) {
            if (const AVDictionaryEntry* e = av_dict_get(m.format->metadata, key, nullptr, 0)) return e->value;
        }
        return {};
    };
    facts_.tags.title = tag({"title", "Title"});
    facts_.tags.author = tag({"author", "artist", "Author"});
    facts_.tags.album = tag({"album", "WM/AlbumTitle"});
    facts_.tags.year = tag({"WM/Year", "date", "year"});
    facts_.tags.description = tag({"comment", "description", "Description"});
    facts_.tags.genre = tag({"WM/GenreID", "genre", "WM/Genre"});
    facts_.tags.track = tag({"WM/TrackNumber", "track", "WM/Track"});
    facts_.tags.copyright = tag({"copyright", "Copyright"});
    return kOk;
}

Result FfReader::Start(int64_t start, int64_t duration) {
    FfReader& m = *this;
    if (!m.decoder) return kUnexpected;
    const int rate = m.decoder->sample_rate;
    // Times are in units of 100 ns. At 44100 Hz a start of 15000000 (1.5 s) gives sample 66150,
    // and a duration of 10000000 then puts endSample at 110250. A duration of zero or less means
    // up to the end of the file.
    m.startSample = start > 0 ? av_rescale(start, rate, 10000000) : 0;
    m.endSample = duration > 0 ? m.startSample + av_rescale(duration, rate, 10000000) : -1;
    m.flushed = false;
    m.nextSample = 0;
    // The start is reached by decoding from the beginning and dropping what lies before it:
    // the time stamps after a seek in an ASF file without an index are not exact enough to
    // cut at the sample.
    if (m.started) {
        if (av_seek_frame(m.format, m.stream, 0, AVSEEK_FLAG_BACKWARD) < 0) return kUnexpected;
        // The decoder still holds state from the old position and may already be drained; without
        // the flush it would go on answering end of stream after the seek.
        avcodec_flush_buffers(m.decoder);
    }
    m.started = true;
    return kOk;
}

// Hands out at most one decoded frame per call. An empty buffer with kOk marks the end, of the
// file or of the requested range, so frames wholly before the start are skipped inside the loop
// and not returned empty.
Result FfReader::Next(std::vector<uint8_t>* pcm) {
    FfReader& m = *this;
    pcm->clear();
    if (!m.decoder) return kUnexpected;
    const int frameBytes = m.outChannels * 2;
    for (;;) {
        if (aborted->load()) return kAborted;
        if (m.endSample >= 0 && m.nextSample >= m.endSample) return kOk;
        int rc = avcodec_receive_frame(m.decoder, m.frame);
        if (rc == AVERROR_EOF) return kOk;
        if (rc == AVERROR(EAGAIN)) {
            if (m.flushed) return kOk;
            rc = av_read_frame(m.format, m.packet);
            if (rc == AVERROR_EOF) {
                m.flushed = true;
                // The null packet starts draining: frames the decoder held back still come out of
                // the next receive calls, and AVERROR_EOF follows them.
                avcodec_send_packet(m.decoder, nullptr);
                continue;
            }
            if (rc < 0) return m.Failure(rc);
            if (m.packet->stream_index == m.stream) {
                // A damaged packet is passed over, as a player would.
                rc = avcodec_send_packet(m.decoder, m.packet);
                if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
                    av_packet_unref(m.packet);
                    return m.Failure(rc);
                }
            }
            // The decoder keeps its own reference to what it needs, so the packet is released here
            // whether it belonged to the audio stream or to another one.
            av_packet_unref(m.packet);
            continue;
        }
        if (rc < 0) {
            if (rc == AVERROR_INVALIDDATA) continue;
            return m.Failure(rc);
        }

        // Positions count the decoded samples from the first one of the file, the way a
        // player's output does.
        const int64_t first = m.nextSample;
        const int samples = m.frame->nb_samples;
        m.nextSample += samples;

        std::vector<uint8_t> converted(size_t(samples) * size_t(frameBytes));
        uint8_t* out[1] = {converted.data()};
        const int got = swr_convert(m.convert, out, samples, const_cast<const uint8_t**>(m.frame->extended_data), samples);
        av_frame_unref(m.frame);
        if (got < 0) return kFail;

        // With startSample 66150 and frames of 2048 samples, the first 32 frames end at 65536 and
        // are dropped. The next covers 65536 to 67584, so 614 samples are cut and 1434 kept, 5736
        // bytes in stereo. A frame that crosses endSample loses its tail in the same way.
        int64_t from = std::max<int64_t>(first, m.startSample);
        int64_t to = first + got;
        if (m.endSample >= 0) to = std::min(to, m.endSample);
        if (to <= from) continue;
        pcm->assign(converted.begin() + (from - first) * frameBytes, converted.begin() + (to - first) * frameBytes);
        return kOk;
    }
}

// ------------------------------------------------------------------ writer

struct FfWriter {
    FfWriter() = default;
    FfWriter(const FfWriter&) = delete;
    FfWriter& operator=(const FfWriter&) = delete;

    Result Open(const std::string& path, PcmFormat pcm, int bitrateKbps, const Tags& tags);
    Result Write(const uint8_t* pcm, size_t frames);
    Result Finish();

    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    SwrContext* convert = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    PcmFormat pcm;
    // Time stamp of the next frame in samples, which fits the encoder's time base of 1/sampleRate.
    int64_t pts = 0;
    bool headerWritten = false;
    bool finished = false;

    ~FfWriter() {
        // avformat_free_context does not close the file, so that comes first; after Finish pb is
        // null and is not closed again. No trailer is written here and queued samples are dropped,
        // so a complete file needs Finish.
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&encoder);
        swr_free(&convert);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Moves the encoder's packets into the file.
    Result Drain() {
        for (;;) {
            int rc = avcodec_receive_packet(encoder, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return kOk;
            if (rc < 0) return kFail;
            // The muxer may choose another time base for the stream when it writes the header, so
            // the encoder's sample-based stamps have to be converted for each packet.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's reference and leaves the packet blank, so the same
            // packet can be used for the next receive without an unref.
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) return kFileWrite;
        }
    }

    // Encodes one frame of `count` samples from the queue, padded with silence to a whole frame.
    Result EncodeFromFifo(int count) {
        // `count` must not exceed encoder->frame_size. The encoder may still hold the previous
        // frame's buffer, so that reference is dropped and a new buffer allocated instead of
        // writing over the old one.
        av_frame_unref(frame);
        frame->nb_samples = encoder->frame_size;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0) return kOutOfMemory;
        if (av_frame_get_buffer(frame, 0) < 0) return kOutOfMemory;
        // Silence is laid over the whole frame before the queue is read into its front: with a
        // frame size of 2048 and 1000 samples left, the last 1048 stay silent.
        av_samples_set_silence(frame->extended_data, 0, encoder->frame_size, encoder->ch_layout.nb_channels,
                               encoder->sample_fmt);
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), count) < count) return kFail;
        frame->pts = pts;
        pts += encoder->frame_size;
        if (avcodec_send_frame(encoder, frame) < 0) return kFail;
        return Drain();
    }
};

Result FfWriter::Open(const std::string& path, PcmFormat pcm, int bitrateKbps, const Tags& tags) {
    FfWriter& m = *this;
    // A second Open on the same object is refused once a format context exists, even if the first
    // one failed later on. What a failed Open leaves behind is released by the destructor.
    if (m.format || pcm.bitsPerSample != 16 || pcm.channels < 1 || pcm.channels > 2 || pcm.sampleRate <= 0) {
        return kFail;
    }
    m.pcm = pcm;
    if (avformat_alloc_output_context2(&m.format, nullptr, "asf", path.c_str()) < 0) return kFail;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec) return kNoParser;
    m.encoder = avcodec_alloc_context3(codec);
    m.frame = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.encoder || !m.frame || !m.packet) return kOutOfMemory;
    m.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.encoder->sample_rate = pcm.sampleRate;
    av_channel_layout_default(&m.encoder->ch_layout, pcm.channels);
    m.encoder->bit_rate = int64_t(bitrateKbps) * 1000;
    m.encoder->time_base = AVRational{1, pcm.sampleRate};
    // Has to be set before avcodec_open2, which is where the encoder decides whether its setup
    // data goes into the context's extradata or into the packets.
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m.encoder, codec, nullptr) < 0) return kFail;

    m.stream = avformat_new_stream(m.format, nullptr);
    if (!m.stream) return kOutOfMemory;
    m.stream->time_base = m.encoder->time_base;
    // Copied only after the encoder is open, because opening fills in values such as the extradata
    // that the file header needs.
    if (avcodec_parameters_from_context(m.stream->codecpar, m.encoder) < 0) return kFail;

    // The keys are among those FfReader::Open looks up. They must be in the metadata before
    // avformat_write_header, which puts them into the file; empty fields are left out.
    const std::pair<const char*, const std::string*> fields[] = {
        {"title", &tags.title},          {"author", &tags.author},      {"WM/AlbumTitle", &tags.album},
        {"WM/Year", &tags.year},         {"comment", &tags.description}, {"WM/GenreID", &tags.genre},
        {"WM/TrackNumber", &tags.track}, {"copyright", &tags.copyright},
    };
    for (const auto& [key, value] : fields) {
        if (!value->empty()) av_dict_set(&m.format->metadata, key, value->c_str(), 0);
    }

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, pcm.channels);
    if (swr_alloc_set_opts2(&m.convert, &m.encoder->ch_layout, m.encoder->sample_fmt, pcm.sampleRate, &inLayout,
                            AV_SAMPLE_FMT_S16, pcm.sampleRate, 0, nullptr) < 0 ||
        swr_init(m.convert) < 0) {
        return kFail;
    }
    m.fifo = av_audio_fifo_alloc(m.encoder->sample_fmt, pcm.channels, m.encoder->frame_size * 2);
    if (!m.fifo) return kOutOfMemory;

    // Opening for writing truncates an existing file, so it comes after the encoder, converter and
    // queue are set up: a failure in those leaves the file at `path` untouched.
    if (avio_open(&m.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return kFileWrite;
    if (avformat_write_header(m.format, nullptr) < 0) return kFileWrite;
    m.headerWritten = true;
    return kOk;
}

Result FfWriter::Write(const uint8_t* pcm, size_t frames) {
    FfWriter& m = *this;
    if (!m.headerWritten || m.finished) return kUnexpected;
    if (frames == 0) return kOk;
    // Bounds the scratch buffer to 8192 * 2 floats, 64 KB, however much the caller passes in.
    constexpr size_t kStep = 8192;  // frames converted at a time
    std::vector<float> planes;
    for (size_t done = 0; done < frames;) {
        const int n = int(std::min(kStep, frames - done));
        planes.assign(size_t(n) * size_t(m.pcm.channels), 0.0f);
        // Planar output: the left channel fills the first n floats, the right one the next n. In
        // mono the second pointer is one past the end and is not used.
        uint8_t* out[2] = {reinterpret_cast<uint8_t*>(planes.data()),
                           reinterpret_cast<uint8_t*>(planes.data() + n)};
        const uint8_t* in[1] = {pcm + done * size_t(m.pcm.channels) * 2};
        const int got = swr_convert(m.convert, out, n, in, n);
        if (got < 0) return kFail;
        if (av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(out), got) < got) return kOutOfMemory;
        done += size_t(n);
        // Leaves less than one encoder frame in the queue for the next Write or for Finish. With a
        // frame size of 2048, 10000 frames go in as 8192 and 1808: four frames are encoded and
        // 1808 samples wait.
        while (av_audio_fifo_size(m.fifo) >= m.encoder->frame_size) {
            const Result r = m.EncodeFromFifo(m.encoder->frame_size);
            if (r != kOk) return r;
        }
    }
    return kOk;
}

Result FfWriter::Finish() {
    FfWriter& m = *this;
    if (!m.headerWritten || m.finished) return kOk;
    // Set before the work starts, so a Finish that fails is not run again and later writes are
    // refused. A repeated call returns kOk.
    m.finished = true;
    Result result = kOk;
    if (const int rest = av_audio_fifo_size(m.fifo); rest > 0) result = m.EncodeFromFifo(rest);
    // A null frame makes the encoder give out what it still holds. The first error is the one
    // returned, but the trailer and the close are attempted regardless.
    if (avcodec_send_frame(m.encoder, nullptr) >= 0) {
        const Result r = m.Drain();
        if (result == kOk) result = r;
    }
    if (av_write_trailer(m.format) < 0 && result == kOk) result = kFileWrite;
    if (avio_closep(&m.format->pb) < 0 && result == kOk) result = kFileWrite;
    return result;
}

// ------------------------------------------------------------------ the library's table

namespace {

// The handle is the FfReader itself behind an opaque type, so it may only go back to the functions
// of this table. Null means out of memory.
BackendReader* NewReader(const std::atomic<bool>* aborted) {
    return reinterpret_cast<BackendReader*>(new (std::nothrow) FfReader(aborted));
}
void DeleteReader(BackendReader* r) { delete reinterpret_cast<FfReader*>(r); }
Result ReaderOpen(BackendReader* r, const std::string& source, int openTimeoutMs, int stallTimeoutMs,
                  MediaFacts* facts) {
    return reinterpret_cast<FfReader*>(r)->Open(source, openTimeoutMs, stallTimeoutMs, *facts);
}
Result ReaderStart(BackendReader* r, int64_t start, int64_t duration) {
    return reinterpret_cast<FfReader*>(r)->Start(start, duration);
}
Result ReaderNext(BackendReader* r, std::vector<uint8_t>* pcm) { return reinterpret_cast<FfReader*>(r)->Next(pcm); }

BackendWriter* NewWriter() { return reinterpret_cast<BackendWriter*>(new (std::nothrow) FfWriter); }
void DeleteWriter(BackendWriter* w) { delete reinterpret_cast<FfWriter*>(w); }
Result WriterOpen(BackendWriter* w, const std::string& path, PcmFormat pcm, int bitrateKbps, const Tags& tags) {
    return reinterpret_cast<FfWriter*>(w)->Open(path, pcm, bitrateKbps, tags);
}
Result WriterWrite(BackendWriter* w, const uint8_t* pcm, size_t frames) {
    return reinterpret_cast<FfWriter*>(w)->Write(pcm, frames);
}
Result WriterFinish(BackendWriter* w) { return reinterpret_cast<FfWriter*>(w)->Finish(); }

// The entries are matched by position, so their order has to follow the declaration of Backend.
constexpr Backend kBackend = {kBackendVersion, NewReader,  DeleteReader, ReaderOpen,  ReaderStart,  ReaderNext,
                              NewWriter,       DeleteWriter, WriterOpen, WriterWrite, WriterFinish};

}  // namespace

}  // namespace wmrt

// C linkage keeps the name unmangled for a lookup by name, and the visibility attribute exports it
// even if the library is built with hidden symbols. The table is static and lives as long as the
// library stays loaded.
extern "C" __attribute__((visibility("default"))) const wmrt::Backend* WmRuntime_Backend() { return &wmrt::kBackend; }
