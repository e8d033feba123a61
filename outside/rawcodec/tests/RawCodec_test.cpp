// The contract of the raw pass-through codec, through the built libQxcodec01.so.
#include "CodecApi.h"
#include "RawPackState.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test builds its own instance, which loads the library and binds its entry points by name.
// The destructor unloads the library, so a state has to be destroyed while the instance is still
// in scope.
struct RawCodec {
    void* module = nullptr;
    Codec_VersionFn version = nullptr;
    Codec_CreateFn create = nullptr;
    Codec_DestroyFn destroy = nullptr;
    Codec_ResetFn reset = nullptr;
    Codec_EncodeFn encode = nullptr;
    Codec_EncodeEndFn encodeEnd = nullptr;
    Codec_DecodeFn decode = nullptr;

    RawCodec() {
        std::string reason;
        module = loader::LoadFrom(RAW_CODEC_FOLDER, "Qxcodec01.dll", &reason);
        // A fatal ASSERT cannot be used in a constructor, so construction runs on after a failed
        // load. Tests that want to stop there check the bound pointers themselves.
        EXPECT_NE(module, nullptr) << reason;
        version = loader::Bind<Codec_VersionFn>(module, "Codec_Version");
        create = loader::Bind<Codec_CreateFn>(module, "Codec_Create");
        destroy = loader::Bind<Codec_DestroyFn>(module, "Codec_Destroy");
        reset = loader::Bind<Codec_ResetFn>(module, "Codec_Reset");
        encode = loader::Bind<Codec_EncodeFn>(module, "Codec_Encode");
        encodeEnd = loader::Bind<Codec_EncodeEndFn>(module, "Codec_EncodeEnd");
        decode = loader::Bind<Codec_DecodeFn>(module, "Codec_Decode");
    }
    ~RawCodec() { loader::Unload(module); }
};

// Owns the bytes that the CodecPack points into, so a copy would still point at the first one's
// buffer. The content must fit the capacity, because the copy into the buffer is not bounded.
struct Pack {
    std::vector<uint8_t> bytes;
    CodecPack pack{};
    explicit Pack(uint32_t capacity, const std::string& content = "") : bytes(capacity) {
        if (!content.empty()) std::memcpy(bytes.data(), content.data(), content.size());
        // Capacity 0 gives a null buffer explicitly, since an empty vector's data() need not be
        // null; the CODEC_BUF_NOTREADY case depends on it.
        pack.Pack.Data = capacity ? bytes.data() : nullptr;
        pack.Pack.Capacity = capacity;
        pack.Pack.Length = static_cast<uint32_t>(content.size());
        UpdatePackState(&pack.Pack);
    }
    // Reads the vector, not pack.Pack.Data. That holds only while the codec copies: an empty
    // output with the input's capacity makes it swap the two Data pointers. The tests therefore
    // use unequal capacities or an output that already holds bytes.
    std::string Content() const { return std::string(reinterpret_cast<const char*>(bytes.data()), pack.Pack.Length); }
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // The values wrap at 256 and, as 31 is odd, repeat only after 256 bytes, so a lost or shifted
    // byte shows up in a comparison.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + 7);
    return s;
}

// Everything not set here stays zero, so the play-time rate is unknown until a test fills in a bit
// rate or PCM format.
CodecSet Settings(int32_t container) {
    CodecSet set{};
    set.CodecId = CODEC_ID_RAW;
    set.ContainerKind = container;
    return set;
}

uint64_t Bytes(const CodecState* s) { return (static_cast<uint64_t>(s->BytesHigh) << 32) | s->BytesLow; }

TEST(RawCodec, VersionAndCreate) {
    RawCodec codec;
    ASSERT_TRUE(codec.version && codec.create && codec.destroy && codec.reset && codec.encode && codec.encodeEnd);
    CodecVersion v{};
    EXPECT_EQ(codec.version(&v), 0);
    EXPECT_GT(std::strlen(v.Name), 0u);
    EXPECT_EQ(loader::Symbol(codec.module, "UpdatePackState"), nullptr);  // only Codec_ entry points

    int err = 86;
    CodecSet set = Settings(0);
    CodecState* state = codec.create(&set, 0, &err);
    ASSERT_NE(state, nullptr);
    // With 0 bits per sample the frame size comes out as 0, which leaves the chunks at 0; 16-bit
    // stereo would give 21844. The unary plus passes EXPECT_EQ a value instead of a reference to
    // the field.
    EXPECT_EQ(+state->PcmChunk, 0);
    EXPECT_EQ(+state->CodedChunk, 0);
    EXPECT_EQ(Bytes(state), 0u);
    EXPECT_EQ(+state->MsPassed, 0u);
    EXPECT_EQ(codec.destroy(state), CODEC_OK);

    // Container 2 is one the codec has a rate for, so the refusal comes from the codec id alone.
    CodecSet mp3 = Settings(2);
    mp3.CodecId = CODEC_ID_MP3_DEC;
    err = 86;
    EXPECT_EQ(codec.create(&mp3, 0, &err), nullptr);
    EXPECT_EQ(err, CODEC_MISMATCH_PROTOCOL);
    EXPECT_EQ(codec.create(nullptr, 0, &err), nullptr);
    EXPECT_EQ(err, CODEC_INVALID_PARAM);
    EXPECT_EQ(codec.destroy(nullptr), CODEC_INVALID_HANDLE);
}

// Both directions pass the bytes through: encoding (PCM pack to coded pack) and decoding (coded
// pack to PCM pack, for graphs that relay a stream).
TEST(RawCodec, EncodeAndDecodeMoveBytesUnchangedAndCount) {
    RawCodec codec;
    ASSERT_NE(codec.decode, nullptr);
    // The cast compiles only while both entry points have matching signatures, which lets one loop
    // body test them both.
    for (Codec_EncodeFn move : {codec.encode, static_cast<Codec_EncodeFn>(codec.decode)}) {
        SCOPED_TRACE(move == codec.encode ? "encode" : "decode");
        CodecSet set = Settings(2);
        set.Mp3Bitrate = 128;  // kbit/s: 16000 bytes a second
        int err = 86;
        CodecState* state = codec.create(&set, 0, &err);
        ASSERT_NE(state, nullptr);
        AsfIndexInfo index{};
        index.DataPacketCount = 77;
        state->AsfIndex = &index;
        state->OutPacketType = 5;

        const std::string data = Pattern(10000);
        // "HEAD" makes the output non-empty, so despite equal capacities the bytes are appended,
        // not swapped in.
        Pack in(65536, data), out(65536, "HEAD");
        EXPECT_EQ(move(state, &in.pack, &out.pack), CODEC_OK);
        EXPECT_EQ(out.Content(), "HEAD" + data);
        EXPECT_EQ(+in.pack.Pack.Length, 0u);
        EXPECT_EQ(+in.pack.Pack.State, RAWPACK_EMPTY);
        EXPECT_EQ(+out.pack.Pack.State, RAWPACK_PARTLY);
        EXPECT_EQ(Bytes(state), 10000u);
        // 128 is below 1000 and counts as kbit/s: 128000 / 8 = 16000 bytes a second, and 10000 *
        // 1000 / 16000 = 625 ms.
        EXPECT_EQ(+state->MsPassed, 625u);
        EXPECT_EQ(+state->OutPacketType, CODEC_PACKET_DATA);

        // Nothing to move: 64, nothing counted.
        EXPECT_EQ(move(state, &in.pack, &out.pack), CODEC_OK);
        EXPECT_EQ(Bytes(state), 10000u);

        // The index record the engine keeps is left alone, pointer and contents.
        EXPECT_EQ(+state->AsfIndex, &index);
        EXPECT_EQ(+index.DataPacketCount, 77u);
        EXPECT_EQ(codec.destroy(state), CODEC_OK);
    }
}

TEST(RawCodec, FullOutputAnswers70AndKeepsTheRest) {
    RawCodec codec;
    CodecSet set = Settings(0);
    int err = 86;
    CodecState* state = codec.create(&set, 0, &err);
    ASSERT_NE(state, nullptr);

    Pack in(100, "abcdefghij"), out(6, "XY");
    EXPECT_EQ(codec.encode(state, &in.pack, &out.pack), CODEC_OK);  // room for four
    EXPECT_EQ(out.Content(), "XYabcd");
    // The rest has moved to the front of the input buffer, where Content() starts reading.
    EXPECT_EQ(in.Content(), "efghij");
    EXPECT_EQ(+out.pack.Pack.State, RAWPACK_FULL);
    EXPECT_EQ(codec.encode(state, &in.pack, &out.pack), CODEC_BUF_OVERFLOW);
    EXPECT_EQ(in.Content(), "efghij");
    EXPECT_EQ(Bytes(state), 4u);
    EXPECT_EQ(+state->MsPassed, 0u);  // no rate known

    Pack noBuffer(0);
    // The input must still hold bytes here: an empty input answers CODEC_OK before the output
    // buffer is looked at.
    EXPECT_EQ(codec.encode(state, &in.pack, &noBuffer.pack), CODEC_BUF_NOTREADY);
    EXPECT_EQ(codec.encode(state, nullptr, &out.pack), CODEC_INVALID_PARAM);
    EXPECT_EQ(codec.encode(nullptr, &in.pack, &out.pack), CODEC_INVALID_HANDLE);
    EXPECT_EQ(codec.destroy(state), CODEC_OK);
}

TEST(RawCodec, EncodeEndAnswers71WhenNothingIsLeft) {
    RawCodec codec;
    CodecSet set = Settings(1);
    set.SampleRate = 44100;
    set.BitsPerSample = 16;
    set.ChannelMode = 0;  // 176400 bytes a second
    int err = 86;
    CodecState* state = codec.create(&set, 0, &err);
    ASSERT_NE(state, nullptr);

    Pack in(100, "0123456789"), out(4);
    EXPECT_EQ(codec.encodeEnd(state, &in.pack, &out.pack), CODEC_OK);  // four moved, six left
    EXPECT_EQ(out.Content(), "0123");
    EXPECT_EQ(codec.encodeEnd(state, &in.pack, &out.pack), CODEC_BUF_OVERFLOW);
    out.pack.Pack.Length = 0;  // the engine wrote the output
    UpdatePackState(&out.pack.Pack);
    EXPECT_EQ(codec.encodeEnd(state, &in.pack, &out.pack), CODEC_OK);
    out.pack.Pack.Length = 0;
    UpdatePackState(&out.pack.Pack);
    // The finishing call can itself deliver bytes, so the output has to be written after a 71 too.
    EXPECT_EQ(codec.encodeEnd(state, &in.pack, &out.pack), CODEC_ENCODE_FINISHED);  // the last two
    EXPECT_EQ(out.Content(), "89");
    // Repeating the call on an empty input gives 71 again and leaves the count at 10.
    EXPECT_EQ(codec.encodeEnd(state, &in.pack, &out.pack), CODEC_ENCODE_FINISHED);
    EXPECT_EQ(Bytes(state), 10u);
    EXPECT_EQ(codec.destroy(state), CODEC_OK);
}

TEST(RawCodec, CountersCarryIntoTheHighWordAndReset) {
    RawCodec codec;
    CodecSet set = Settings(3);
    set.Bitrate = 64000;  // bit/s: 8000 bytes a second
    int err = 86;
    CodecState* state = codec.create(&set, 0, &err);
    ASSERT_NE(state, nullptr);
    // Presetting the counter avoids moving 4 GiB: 0xFFFFFF00 + 0x200 = 0x100000100, a carry of one
    // into the high word.
    state->BytesLow = 0xFFFFFF00u;

    const std::string data = Pattern(0x200);
    Pack in(0x200, data), out(0x400);
    EXPECT_EQ(codec.encode(state, &in.pack, &out.pack), CODEC_OK);
    EXPECT_EQ(+state->BytesHigh, 1u);
    EXPECT_EQ(+state->BytesLow, 0x100u);
    // 4294967552 * 1000 / 8000 = 536870944, which fits 32 bits, so the codec's cap at UINT32_MAX
    // does not apply. The product itself needs the 64-bit literal.
    EXPECT_EQ(+state->MsPassed, static_cast<uint32_t>(0x100000100ull * 1000 / 8000));

    EXPECT_EQ(codec.reset(nullptr, nullptr, 0), CODEC_OK);  // the engine's abort of all readers
    // Null settings clear the counters but keep the rate chosen at creation.
    EXPECT_EQ(codec.reset(state, nullptr, 0), CODEC_OK);
    EXPECT_EQ(Bytes(state), 0u);
    EXPECT_EQ(+state->MsPassed, 0u);
    EXPECT_EQ(codec.destroy(state), CODEC_OK);
}

}  // namespace
