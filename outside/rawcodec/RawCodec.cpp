// The raw pass-through codec (codec id 0), libQxcodec01.so: the codec of every download segment.
// It moves the bytes of the input pack unchanged to the end of the output pack and keeps the
// counters the engine reads: bytes taken, and the milliseconds those bytes play for when the
// stream's bit rate (or PCM format) is known.
#include "CodecApi.h"
#include "RawPackState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#define RAW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kName = "Raw pass-through codec";
constexpr const char* kVersion = "1.0";

struct RawInstance {
    uint64_t bytesPerSecond;  // 0: the play time is unknown
};

// The CodecState the engine sees, followed by the codec's own instance.
struct RawCodecState {
    CodecState state;
    RawInstance instance;
};
static_assert(offsetof(RawCodecState, state) == 0, "the CodecState leads");

// A bit rate in bit/s; values below 1000 are taken as kbit/s.
uint64_t BitsPerSecond(int32_t value) {
    if (value <= 0) return 0;
    return value < 1000 ? static_cast<uint64_t>(value) * 1000 : static_cast<uint64_t>(value);
}

// Bytes per second of the stream the settings describe, by its container: the probed bit rate of
// an MP3 (offset 58) or a Windows Media, RealMedia or Ogg stream (offset 26), the PCM format of a
// plain or WAV output; 0 when nothing tells.
uint64_t BytesPerSecond(const CodecSet& set) {
    const int32_t container = set.ContainerKind;
    switch (container) {
    case 2: return BitsPerSecond(set.Mp3Bitrate) / 8;
    case 3:
    case 4:
    case 6: return BitsPerSecond(set.Bitrate) / 8;
    case 0:
    case 1: {
        const uint32_t mode = set.ChannelMode;
        const uint64_t channels = mode == 0 ? 2 : (mode <= 3 ? 1 : 0);
        return static_cast<uint64_t>(set.SampleRate) * set.BitsPerSample * channels / 8;
    }
    default: return 0;
    }
}

// The PCM bytes a second that the engine reads at offset 16 of the state (division of an output
// by play time): known for plain PCM and WAV only.
void SetPcmBytesPerSecond(RawCodecState* raw, const CodecSet& set) {
    const int32_t container = set.ContainerKind;
    const uint32_t value = container == 0 || container == 1 ? static_cast<uint32_t>(BytesPerSecond(set)) : 0;
    std::memcpy(raw->state.Plugin16, &value, sizeof value);
    // PCM moves in whole sample frames (a third of the engine's 64 KiB pack, rounded down), so
    // that an output divided between two moves never splits a frame across two files.
    if (container == 0 || container == 1) {
        const uint32_t mode = set.ChannelMode;
        const uint32_t align = (mode == 0 ? 2u : 1u) * ((uint32_t{set.BitsPerSample} + 7) / 8);
        constexpr int32_t kThird = 65536 / 3;
        const int32_t chunk = align > 1 ? kThird - kThird % static_cast<int32_t>(align) : 0;
        raw->state.PcmChunk = chunk;
        raw->state.CodedChunk = chunk;
    }
}

RawCodecState* Own(CodecState* state) {
    if (!state) return nullptr;
    auto* raw = reinterpret_cast<RawCodecState*>(state);
    return state->Instance == &raw->instance ? raw : nullptr;
}

uint64_t BytesTaken(const CodecState& s) {
    return (static_cast<uint64_t>(s.BytesHigh) << 32) | s.BytesLow;
}

void CountBytes(RawCodecState* raw, uint32_t moved) {
    CodecState& s = raw->state;
    const uint64_t bytes = BytesTaken(s) + moved;
    s.BytesLow = static_cast<uint32_t>(bytes);
    s.BytesHigh = static_cast<uint32_t>(bytes >> 32);
    const uint64_t bps = raw->instance.bytesPerSecond;
    s.MsPassed = bps ? static_cast<uint32_t>(std::min<uint64_t>(bytes * 1000 / bps, UINT32_MAX)) : 0;
}

// Moves what the output pack can take. 64 moved (or nothing to move), 70 output full, 69 output
// without buffer, 65 / 68 bad arguments; *left tells whether input bytes remain.
int Move(CodecState* state, CodecPack* in, CodecPack* out, bool* left) {
    *left = false;
    RawCodecState* raw = Own(state);
    if (!raw) return CODEC_INVALID_HANDLE;
    if (!in || !out) return CODEC_INVALID_PARAM;
    raw->state.OutPacketType = CODEC_PACKET_DATA;
    if (!PackHasData(&in->Pack)) return CODEC_OK;
    if (!IsBufExist(&out->Pack)) {
        *left = true;
        return CODEC_BUF_NOTREADY;
    }
    uint32_t moved = 0;
    RawPack& from = in->Pack;
    RawPack& to = out->Pack;
    if (to.Length == 0 && to.Capacity == from.Capacity && to.Data) {
        // An empty output as large as the input: the two packs trade their buffers, and the
        // bytes move without being copied.
        std::swap(from.Data, to.Data);
        moved = from.Length;
        to.Length = from.Length;
        from.Length = 0;
        UpdatePackState(&to);
        UpdatePackState(&from);
    } else {
        moved = MovePackBytes(&to, &from, from.Length);
    }
    *left = PackHasData(&in->Pack) != 0;
    if (moved == 0) return CODEC_BUF_OVERFLOW;
    CountBytes(raw, moved);
    return CODEC_OK;
}

}  // namespace

RAW_EXPORT int Codec_Version(CodecVersion* version) {
    if (version) {
        std::memset(version, 0, sizeof *version);
        std::strncpy(version->Name, kName, sizeof version->Name - 1);
        std::strncpy(version->Version, kVersion, sizeof version->Version - 1);
    }
    return CODEC_ID_RAW;
}

RAW_EXPORT CodecState* Codec_Create(const CodecSet* set, int, int* err) {
    if (!set) {
        if (err) *err = CODEC_INVALID_PARAM;
        return nullptr;
    }
    if (set->CodecId != CODEC_ID_RAW) {
        if (err) *err = CODEC_MISMATCH_PROTOCOL;
        return nullptr;
    }
    std::unique_ptr<RawCodecState> raw(new (std::nothrow) RawCodecState);
    if (!raw) {
        if (err) *err = CODEC_NO_MEMORY;
        return nullptr;
    }
    std::memset(raw.get(), 0, sizeof(RawCodecState));
    // Chunks 0: the engine's packs take a third of their size at a time.
    raw->state.CodecType = CODEC_ID_RAW;
    raw->state.Instance = &raw->instance;
    raw->instance.bytesPerSecond = BytesPerSecond(*set);
    SetPcmBytesPerSecond(raw.get(), *set);
    if (err) *err = CODEC_OK;
    return &raw.release()->state;
}

RAW_EXPORT int Codec_Destroy(CodecState* state) {
    RawCodecState* raw = Own(state);
    if (!raw) return CODEC_INVALID_HANDLE;
    std::unique_ptr<RawCodecState> gone(raw);
    return CODEC_OK;
}

// Without a state (the engine's abort of every reader) there is nothing to do. With one, the
// counters start again; given settings also renew the play-time rate.
RAW_EXPORT int Codec_Reset(CodecState* state, const CodecSet* set, int) {
    if (!state) return CODEC_OK;
    RawCodecState* raw = Own(state);
    if (!raw) return CODEC_INVALID_HANDLE;
    raw->state.BytesLow = 0;
    raw->state.BytesHigh = 0;
    raw->state.MsPassed = 0;
    raw->state.OutPacketType = CODEC_PACKET_DATA;
    if (set) {
        raw->instance.bytesPerSecond = BytesPerSecond(*set);
        SetPcmBytesPerSecond(raw, *set);
    }
    return CODEC_OK;
}

RAW_EXPORT int Codec_Encode(CodecState* state, CodecPack* in, CodecPack* out) {
    bool left = false;
    return Move(state, in, out, &left);
}

// The decoding side passes bytes through the same way (coded pack in, PCM pack out), for graphs
// that relay a stream without decoding it.
RAW_EXPORT int Codec_Decode(CodecState* state, CodecPack* in, CodecPack* out) {
    bool left = false;
    return Move(state, in, out, &left);
}

RAW_EXPORT int Codec_DecodeEnd(CodecState* state, CodecPack*) {
    if (!state) return CODEC_OK;
    return Own(state) ? CODEC_OK : CODEC_INVALID_HANDLE;
}

// 71 once nothing is left in the input; 64 while bytes remain after a move, 70 when the output
// took none.
RAW_EXPORT int Codec_EncodeEnd(CodecState* state, CodecPack* in, CodecPack* out) {
    bool left = false;
    const int code = Move(state, in, out, &left);
    if (code == CODEC_OK && !left) return CODEC_ENCODE_FINISHED;
    return code;
}
