// ICY (SHOUTcast/Icecast) streams: metadata blocks interleaved with the audio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxf {

// Splits an ICY body into audio bytes and metadata blocks. Every `metaint` audio bytes one length
// byte follows (block size / 16) and then the block. With metaint 0 all bytes are audio.
class IcyDemuxer {
public:
    explicit IcyDemuxer(uint32_t metaint) : metaint_(metaint), audio_left_(metaint) {}

    // on_audio(const uint8_t*, size_t) for each run of audio bytes; on_block(std::string_view)
    // for each complete metadata block that is not empty.
    template <typename OnAudio, typename OnBlock>
    void Feed(const uint8_t* data, size_t size, OnAudio&& on_audio, OnBlock&& on_block) {
        size_t i = 0;
        while (i < size) {
            if (metaint_ == 0) {
                on_audio(data + i, size - i);
                return;
            }
            switch (state_) {
            case State::kAudio: {
                size_t n = size - i < audio_left_ ? size - i : audio_left_;
                on_audio(data + i, n);
                i += n;
                audio_left_ -= static_cast<uint32_t>(n);
                if (audio_left_ == 0) state_ = State::kLength;
                break;
            }
            case State::kLength:
                meta_left_ = static_cast<size_t>(data[i++]) * 16;
                block_.clear();
                if (meta_left_ == 0) {
                    state_ = State::kAudio;
                    audio_left_ = metaint_;
                } else {
                    state_ = State::kBlock;
                }
                break;
            case State::kBlock: {
                size_t n = size - i < meta_left_ ? size - i : meta_left_;
                block_.append(reinterpret_cast<const char*>(data + i), n);
                i += n;
                meta_left_ -= n;
                if (meta_left_ == 0) {
                    on_block(std::string_view(block_));
                    state_ = State::kAudio;
                    audio_left_ = metaint_;
                }
                break;
            }
            }
        }
    }

    // True between the last audio byte before a metadata block and the end of that block: the
    // audio bytes so far may end a title, which is known only once the block is complete.
    bool AtBoundary() const { return metaint_ != 0 && state_ != State::kAudio; }

private:
    enum class State { kAudio, kLength, kBlock };
    uint32_t metaint_;
    uint32_t audio_left_;
    State state_ = State::kAudio;
    size_t meta_left_ = 0;
    std::string block_;
};

// The StreamTitle of a metadata block ("StreamTitle='Artist - Song';StreamUrl='';" padded with
// zero bytes), as UTF-8 (Latin-1 when it is not UTF-8); none when the block has no StreamTitle.
std::optional<std::string> ParseStreamTitle(std::string_view block);

}  // namespace qxf
