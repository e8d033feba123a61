/*
 * Feeds PCM to the runtime's file writer and keeps a state that decides what a call may do. A
 * writer starts ready, Open creates the file, the first block that isn't empty moves it to
 * writing, and stopping or a runtime failure moves it to not ready, from where nothing leads back.
 * So one object serves one file: Open first, then AppendSamples, then StopWriting or the
 * destructor. A failed open or write in the runtime also leaves a text in errorText_.
 */
#include "WmaWriter.h"

#include "WmaTrace.h"

#include <cstdio>
#include <cstring>

namespace {

// strnlen stops at the field's end, so a text that fills its field without a terminator is copied
// whole and nothing behind it is read.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string Number(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%u", unsigned(value));
    return text;
}

}  // namespace

CWriter::CWriter(int bitrateKbps) : bitrateKbps_(bitrateKbps) { state_ = kWriterReady; }

CWriter::~CWriter() { Shutdown(); }

HRESULT CWriter::Open(const CodecSet* format, const char* path, const TagInfo* tags) {
    WmaCodecTrace(4, "Key: enter CWriter::Open. ");
    if (!format || !path) {
        WmaCodecTrace(1, "Error: CWriter::invalid input. ");
        return E_FAIL;
    }
    channels_ = format->ChannelMode == 0 ? 2 : 1;
    bitsPerSample_ = format->BitsPerSample;
    sampleRate_ = format->SampleRate;
    if (tags) {
        std::memcpy(&tags_, tags, sizeof tags_);
    } else {
        tags_ = TagInfo{};
    }
    path_ = path;
    // A stopped writer, or one whose file could not be created, stays refused; a new file needs a
    // new CWriter.
    if (state_ == kWriterNotReady) return E_FAIL;
    // The attributes as they will be written (the runtime writes them with the header).
    WmaCodecTrace(5, "Debug. title(%s)", tags_.Title);
    WmaCodecTrace(5, "Debug. author(%s)", tags_.Author);
    WmaCodecTrace(5, "Debug. album(%s)", tags_.Album);
    WmaCodecTrace(5, "Debug. year(%s)", tags_.Year);
    WmaCodecTrace(5, "Debug. description(%s)", tags_.Description);
    WmaCodecTrace(5, "Debug. genreID(%s)", Number(tags_.GenreId).c_str());
    WmaCodecTrace(5, "Debug. TRack number(%s)", Number(tags_.Track).c_str());
    WmaCodecTrace(5, "Debug. copyright(%s)", tags_.Copyright);

    // The file is created now, with its header; the samples follow.
    wmrt::Tags attributes;
    attributes.title = Text(tags_.Title, sizeof tags_.Title);
    attributes.author = Text(tags_.Author, sizeof tags_.Author);
    attributes.album = Text(tags_.Album, sizeof tags_.Album);
    attributes.year = Text(tags_.Year, sizeof tags_.Year);
    attributes.description = Text(tags_.Description, sizeof tags_.Description);
    // Zero counts as not given for the genre and the track, so neither is set to "0".
    if (tags_.GenreId) attributes.genre = Number(tags_.GenreId);
    if (tags_.Track) attributes.track = Number(tags_.Track);
    attributes.copyright = Text(tags_.Copyright, sizeof tags_.Copyright);
    const wmrt::PcmFormat pcm{int(sampleRate_), int(channels_), int(bitsPerSample_)};
    const wmrt::Result hr = runtime_.Open(path_, pcm, bitrateKbps_, attributes);
    if (hr != wmrt::kOk) {
        WmaCodecTrace(1, "Error(CWriter::Open): Unable to CreateFileSink. Error code:%x", unsigned(hr));
        errorText_ = "Unable to CreateFileSink";
        // Keeps StopWriting, which the destructor reaches too, from finishing a file that did not
        // open, and sends later samples to AppendAudioDummy.
        state_ = kWriterNotReady;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWriter::AppendSamples(uint32_t frames, const uint8_t* data) {
    switch (state_) {
    case kWriterReady:
        return AppendAudioFrameFirstTime(frames, data);
    case kWriterWriting:
        return AppendAudioFrameUsual(frames, data);
    default:
        return AppendAudioDummy();
    }
}

HRESULT CWriter::AppendAudioDummy() {
    WmaCodecTrace(4, "Key: CWriter::AppendAudioDummy, enter");
    return E_FAIL;
}

// The shutdown finishes the file with what it has and leaves the state not ready, so samples that
// follow a failed write are refused.
HRESULT CWriter::Failure(const char* text) {
    errorText_ = text;
    WmaCodecTrace(1, "Error: %s", text);
    Shutdown();
    return E_FAIL;
}

// Null or empty input returns before the state changes, so the next block still counts as the
// first.
HRESULT CWriter::AppendAudioFrameFirstTime(uint32_t frames, const uint8_t* data) {
    WmaCodecTrace(4, "Key: CWriter::AppendAudioFrameFirstTime, enter. ");
    if (!data) {
        WmaCodecTrace(1, "Error: CWriter::AppendAudioFrameFirstTime, input buffer pointer null ");
        return E_FAIL;
    }
    if (frames == 0) {
        WmaCodecTrace(2, "Waring: CWriter::AppendAudioFrameFirstTime, 0 sample write in ");
        return S_OK;
    }
    state_ = kWriterWriting;
    return AppendAudioFrameUsual(frames, data);
}

HRESULT CWriter::AppendAudioFrameUsual(uint32_t frames, const uint8_t* data) {
    WmaCodecTrace(5, "Debug: CWriter::AppendAudioFrameUsual, enter. ");
    if (!data) {
        WmaCodecTrace(1, "Error: CWriter::AppendAudioFrameUsual, input buffer pointer null ");
        return E_FAIL;
    }
    if (frames == 0) {
        WmaCodecTrace(5, "Waring: CWriter::AppendAudioFrameUsual, 0 sample write in ");
        return S_OK;
    }
    const uint64_t blockAlign = FrameBytes();
    const uint64_t length = uint64_t(frames) * blockAlign;
    const wmrt::Result hr = runtime_.Write(data, frames);
    framesWritten_ += frames;
    // Duration of the block in 100 ns units, fraction dropped: 1024 frames of 16-bit stereo at
    // 44100 Hz are 4096 bytes, and 4096 * 10000000 / (4 * 44100) gives 232199.
    sampleTime_ += int64_t(length * 10000000ULL / (blockAlign * sampleRate_));
    if (hr != wmrt::kOk) {
        WmaCodecTrace(1, "Error: CWriter::AppendAudioFrameUsual, Unable to Write Frame (hr=0x%08x) time %lld, frames %u, length %llu",
                      unsigned(hr), static_cast<long long>(sampleTime_), frames, static_cast<unsigned long long>(length));
        return Failure("Unable to Write Frame");
    }
    WmaCodecTrace(5, "Debug: CWriter::AppendAudioFrameUsual, ok. ");
    return S_OK;
}

void CWriter::StopWriting() {
    WmaCodecTrace(4, "Key: enter CWriter::StopWriting. ");
    // After the first stop the state skips Finish, so the destructor can follow an explicit
    // StopWriting or a failed write.
    if (state_ != kWriterNotReady) {
        if (runtime_.Finish() != wmrt::kOk) WmaCodecTrace(1, "Error: CWriter::StopWriting, the file is not complete. ");
    }
    state_ = kWriterNotReady;
}

void CWriter::Shutdown() { StopWriting(); }
