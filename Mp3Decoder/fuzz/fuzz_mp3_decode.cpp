// Frame decoding as the engine's decoder core drives it: the input arrives in pieces of a size
// the first byte chooses, the PCM is taken out after every step, and the input ends with the
// data. The decoder never writes past its output pack and never reports more than it holds.
#include "Mp3Decoder_realfix.h"
#include "RawPackState.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const int quiet = Codec_RegTrace(nullptr);
    (void)quiet;
    const size_t piece = 1 + size_t(data[0]) * 131;
    ++data;
    --size;

    CodecSet set{};
    set.CodecId = CODEC_ID_MP3_DEC;
    set.SampleRate = 44100;
    set.BitsPerSample = 16;
    int err = 0;
    CodecState* state = Codec_Create(&set, 0, &err);
    if (!state) std::abort();

    std::vector<uint8_t> in_buf(65536), out_buf(65536);
    CodecPack in{}, out{};
    in.Pack.Data = in_buf.data();
    in.Pack.Capacity = uint32_t(in_buf.size());
    out.Pack.Data = out_buf.data();
    out.Pack.Capacity = uint32_t(out_buf.size());
    UpdatePackState(&in.Pack);
    UpdatePackState(&out.Pack);

    size_t fed = 0;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t length = in.Pack.Length;
        size_t n = in_buf.size() - length;
        if (n > piece) n = piece;
        if (n > size - fed) n = size - fed;
        std::memcpy(in_buf.data() + length, data + fed, n);
        in.Pack.Length = uint32_t(length + n);
        UpdatePackState(&in.Pack);
        fed += n;
        if (fed == size) state->InputEnded = 1;
        const int rc = Codec_Decode(state, &in, &out);
        const uint32_t out_length = out.Pack.Length, in_left = in.Pack.Length;
        if (out_length > out_buf.size() || in_left > in_buf.size()) std::abort();
        out.Pack.Length = 0;
        UpdatePackState(&out.Pack);
        if (rc != CODEC_OK) break;
    }
    Codec_Destroy(state);
    return 0;
}
